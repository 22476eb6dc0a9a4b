#include "toss/evaluate.h"

#include "config/config.h"
#include "host/run_state.h"
#include "toss/act.h"
#include "toss/decide.h"

namespace kelvor {

std::int32_t evaluate_message(toss_record* record) {
  if (state().plugin_active == 0) return 0;
  ++state().processed_count;
  if (record == nullptr) return 0;
  const tossed_message m(*record);
  const decision d = decide(config(), m);
  return d.rule == nullptr ? 0 : act(d, m, *record);
}

}  // namespace kelvor
