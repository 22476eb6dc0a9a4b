#include "term/finish.h"

#include "host/run_state.h"
#include "term/birthday.h"
#include "term/flush.h"
#include "term/statistic.h"

namespace kelvor {

std::int32_t finish_active_run() {
  // After a failed flush the run ends here: the statistic would report work not done.
  if (flush_staging_area() != 0) return 1;
  print_statistic();
  print_end_banner();
  leave_birthday_message();
  state().notice_buffer.reset();
  // The work is done, but the damage found at the start is still news for the host.
  return state().staging_damaged != 0 ? 1 : 0;
}

}  // namespace kelvor
