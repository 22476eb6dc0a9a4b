// The area table and the staging area's path, read from the area lines of SQUISH.CFG. Other
// lines are ignored, malformed area lines skipped without a word. Returns 0, or 1 after an error
// that has been printed; records made before an error stay in the table.
#pragma once

#include <string>

#include "config/config.h"

namespace kelvor {

[[nodiscard]] int read_area_table(const std::string& squish_cfg_path, configuration& cfg);

}  // namespace kelvor
