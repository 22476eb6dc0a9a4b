// Where a staged copy goes. The staging writer puts the destination area's path, upper-cased,
// between the first and the second blank of the copy's control information; configuration (to
// announce the copies an earlier run left) and the flush (to deliver them) read it back here and
// find the area of SQUISH.CFG it names. Only an area of SQUISH.CFG is ever written: a staged
// message is outside input, and its path must never choose a file. Nothing here allocates or
// prints except report_ambiguous_paths.
#pragma once

#include <string_view>
#include <vector>

#include "config/config.h"

namespace kelvor {

// The path stands between the first and the second blank; the remainder (delivered as the
// copy's control information) runs from behind the second blank to the terminating zero. A
// control information without the two blanks has no remainder.
struct staged_destination {
  std::string_view path;
  const char* remainder = nullptr;
};

// ctrl must be zero-terminated.
[[nodiscard]] staged_destination read_destination(const char* ctrl);

// The area of SQUISH.CFG whose path the staged path names, letters A to Z folded. Staged paths
// are upper-cased, so two SQUISH.CFG paths that differ only in letter case cannot be told apart
// once staged: such a path is ambiguous and names no area.
struct destination_area {
  const areanmes_struct* area = nullptr;
  bool ambiguous = false;
};

[[nodiscard]] destination_area find_destination_area(const configuration& cfg,
                                                     std::string_view staged_path);

// Every set of SQUISH.CFG paths that differ only in letter case, each spelling once, in the
// order of the file.
[[nodiscard]] std::vector<std::vector<std::string_view>> paths_differing_in_case(
    const configuration& cfg);

// One line per such set, so that the sysop learns before any copy is held back.
void report_ambiguous_paths(const configuration& cfg);

}  // namespace kelvor
