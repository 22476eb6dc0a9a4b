#include "term/finish.h"

namespace kelvor {

// Placeholder until the end-of-run work lands.
std::int32_t finish_active_run() { return 0; }

}  // namespace kelvor
