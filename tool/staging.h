// kelvor staging: the copies waiting in the staging area after a run whose delivery failed.
// `list` shows each copy still to deliver (its number, the destination path it names and the
// area of SQUISH.CFG that path is, or where the flush would put it instead, from, to, subject)
// and writes nothing; with JSON it shows every copy and whether it was delivered. A staging area
// that no longer opens is read from its data file as the module would recover it. `deliver`
// takes the tosser's lock and the staging area's, then runs the module's own preparation of the
// staging area and its flush, with the configuration read as the module reads it, and prints the
// module's texts. Both return the exit status.
#pragma once

#include <string>

namespace kelvor_tool {

[[nodiscard]] int run_staging_list(const std::string& squish_cfg, bool json);
[[nodiscard]] int run_staging_deliver(const std::string& squish_cfg);

}  // namespace kelvor_tool
