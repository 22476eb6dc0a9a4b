// kelvor check: reads SQUISH.CFG and KELVOR.CFG as the module does (its errors, with their
// lines; no warning box, no pause), then looks for traps (lint.h). Prints one line per finding
// and a count, or the JSON array. Returns the exit status (exit_status.h): clean, warnings only, or
// refused.
#pragma once

#include <string>

namespace kelvor_tool {

[[nodiscard]] int run_check(const std::string& squish_cfg, bool json);

}  // namespace kelvor_tool
