#include "toss/evaluate.h"

namespace kelvor {

// Placeholder until rule evaluation lands.
std::int32_t evaluate_message(toss_record* /*record*/) { return 0; }

}  // namespace kelvor
