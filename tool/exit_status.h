// The tool's exit statuses, for scripts.
#pragma once

namespace kelvor_tool {

inline constexpr int exit_ok = 0;
inline constexpr int exit_warnings = 1;   // check: warnings, no error
inline constexpr int exit_failures = 1;   // an input not read whole; a delivery that failed
inline constexpr int exit_refused = 2;    // the configuration has errors: the module would not run
inline constexpr int exit_usage = 64;     // a bad command line
inline constexpr int exit_busy = 75;      // another run holds the site or the staging area
inline constexpr int exit_internal = 70;  // the tool itself failed (memory, ...)

}  // namespace kelvor_tool
