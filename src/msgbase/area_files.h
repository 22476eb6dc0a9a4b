// The files of a Squish area (<area>.sqd, its data, and <area>.sqi, its index) as plain files,
// for an area the library can no longer open: their sizes, the data file read whole, and setting
// both aside under names that replace nothing, or putting them back. Nothing here prints;
// failures are reported as empty results or false, and leave the files as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvor::msgbase {

[[nodiscard]] std::string data_file_of(const std::string& area_path);
[[nodiscard]] std::string index_file_of(const std::string& area_path);

// The size of the file, -1 when there is none (or it cannot be looked at).
[[nodiscard]] std::int64_t file_size(const std::string& name);

[[nodiscard]] std::optional<std::vector<unsigned char>> read_whole_file(const std::string& name);

// Where an area's files were set aside; index is empty when the area had no index file.
struct set_aside_files {
  std::string data;
  std::string index;
};

// Gives the data file, and the index file when there is one, the first pair of names
// "<file>.damaged", "<file>.damaged.1", ... that are both free, and takes their own names from
// them, so that the area's names are free for an area made anew. An existing file is never
// replaced.
[[nodiscard]] std::optional<set_aside_files> set_area_aside(const std::string& area_path);

// Gives a single file the first free name of "<file><suffix>", "<file><suffix>.1", ... and takes
// its own name from it. The new name, or nothing when that failed (the file keeps its name).
[[nodiscard]] std::optional<std::string> set_file_aside(const std::string& file,
                                                        const std::string& suffix);

// Removes what now stands under the area's names and gives the set-aside files their names
// back. False when that failed part of the way: the set-aside files then keep their names.
[[nodiscard]] bool put_area_back(const std::string& area_path, const set_aside_files& files);

}  // namespace kelvor::msgbase
