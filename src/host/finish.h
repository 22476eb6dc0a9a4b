// The end of an active run, the body of FEATURETERM once the configuration was read: close the
// staging writer's area, deliver the staged copies, clean the staging area, print the statistic
// and the end banner, leave the birthday message, free the notice buffer. Returns 0, or 1 after a
// failure of that close, the delivery or the cleaning (already printed), and 1 at the end of a
// run that found its staging area damaged.
#pragma once

#include <cstdint>

namespace kelvor {

std::int32_t finish_active_run();

}  // namespace kelvor
