// The staging flush: delivers every staged copy that is not marked as delivered into the area
// that its first control line names, marking the copy itself once it is stored there (so a crash
// or a failure costs at most the copy in flight a second delivery), then creates the staging
// area anew and empty. A copy that names no area of SQUISH.CFG goes to the bad-messages area, or
// stays staged when there is none; the delivered copies are then killed instead. Returns 0, or
// 1 after a failure, which has been printed; the undelivered copies then stay staged for the
// next run, and the delivered ones stay marked.
#pragma once

#include <cstdint>

namespace kelvor {

[[nodiscard]] std::int32_t flush_staging_area();

}  // namespace kelvor
