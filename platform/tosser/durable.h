// Putting what a run wrote on disk before the packets it came from are deleted: the data and
// index files of each area, and the folders that hold them (a new area's files are only safe
// once their folder is), each synced once per run.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace tosser {

// The areas among `paths` whose files changed at or after `since` (the modules write into
// areas of their own at the end of the run). Paths that are not there are left out.
[[nodiscard]] std::vector<std::string> areas_changed_since(const std::vector<std::string>& paths,
                                                           const timespec& since);

// Syncs the areas' files and folders. False with `error` naming the file when a sync fails.
[[nodiscard]] bool sync_areas(const std::vector<std::string>& paths, std::string& error);

}  // namespace tosser
