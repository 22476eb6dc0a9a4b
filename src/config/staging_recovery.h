// A staging area that exists but no longer opens is never made anew over its copies: its files
// are set aside under names that replace nothing, every copy that can still be read whole is
// staged again in an area made anew, and the run is marked to end with a failure status. The
// texts about a damaged staging area are composed here alone.
#pragma once

#include <string>
#include <vector>

#include "msgbase/salvage.h"

namespace kelvor {

// What was found damaged, as the report of a recovery names it ("its index is missing").
[[nodiscard]] const char* damage_text(msgbase::area_damage damage);

// True when the area's data file exists, so that it holds, or may hold, copies.
[[nodiscard]] bool staging_area_has_files(const std::string& staging_path);

// Recovers the copies of a staging area that does not open. Returns 0 with the control
// information of each copy staged again, in staging order, or 1 after printing what went wrong;
// after a failure the area's files are left as they were (or, if even that failed, where the
// text says).
[[nodiscard]] int recover_staging_area(const std::string& staging_path,
                                       std::vector<std::string>& staged_controls);

}  // namespace kelvor
