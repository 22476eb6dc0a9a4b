// The staging flush: delivers every staged copy into the area that its first control line names,
// removing each copy from the staging area once it is delivered, then creates the staging area
// anew and empty when nothing is left in it. A copy that names no area of SQUISH.CFG goes to the
// bad-messages area, or stays staged when there is none. Returns 0, or 1 after a failure, which
// has been printed; the undelivered copies then stay staged for the next run.
#pragma once

#include <cstdint>

namespace kelvor {

[[nodiscard]] std::int32_t flush_staging_area();

}  // namespace kelvor
