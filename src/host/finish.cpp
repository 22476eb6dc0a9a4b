#include "host/finish.h"

#include "config/config.h"
#include "host/run_state.h"
#include "staging/flush.h"
#include "staging/staging_area.h"
#include "term/birthday.h"
#include "term/statistic.h"

namespace kelvor {

std::int32_t finish_active_run() {
  // Every copy staged is stored already; should the close fail, the run ends as after a failed
  // flush, and the next run delivers them.
  if (state().staging.close() != 0) return 1;
  // After a failed flush the run ends here: the statistic would report work not done.
  const std::int32_t flushed = flush_staging_area();
  release_staging_area(config());
  if (flushed != 0) return 1;
  const run_state& s = state();
  print_statistic(
      {s.processed_count, s.moved_count, s.killed_count, s.copied_count, s.readdressed_count});
  print_end_banner();
  leave_birthday_message(s.processed_count);
  state().notice_buffer.reset();
  // The work is done, but the damage found at the start is still news for the host.
  return config().fail_at_end ? 1 : 0;
}

}  // namespace kelvor
