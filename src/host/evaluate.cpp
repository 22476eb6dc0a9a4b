/*
 * Runs one tossed message through decide and act, keeps the run's tallies, and passes act's status
 * back as the answer; an inactive run, a null record or no matching rule gives 0.
 */
#include "host/evaluate.h"

#include "config/config.h"
#include "host/run_state.h"
#include "toss/act.h"
#include "toss/decide.h"

namespace kelvor {

std::int32_t evaluate_message(toss_record* record) {
  run_state& s = state();
  if (s.plugin_active == 0) return 0;
  // Counted ahead of the null check, so a call without a record still raises the total.
  ++s.processed_count;
  if (record == nullptr) return 0;
  // Hosts from the version that has the field learn that the rules judged this message.
  if (record->host_version >= HOST_VERSION_DECIDED) record->decided = 1;
  const tossed_message m(*record);
  const decision d = decide(config(), m);
  if (d.rule == nullptr) return 0;
  const act_result done = act(d, m, *record, s.notice_buffer.get(), s.staging);
  switch (done.done) {
    case action_readdress:
      ++s.readdressed_count;
      break;
    case action_move:
      ++s.moved_count;
      break;
    case action_kill:
      ++s.killed_count;
      break;
    case action_copy:
      ++s.copied_count;
      break;
    default:
      break;
  }
  return done.status;
}

}  // namespace kelvor
