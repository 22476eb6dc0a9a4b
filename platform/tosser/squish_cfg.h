// The host's reading of SQUISH.CFG: the area lines (ECHOAREA, NETAREA, BADAREA, DUPEAREA,
// LOCALAREA; keyword in any case; tag and path, flags ignored), FEATURE lines naming modules,
// ADDRESS lines naming this system, and every line's text for the modules' own keywords.
// Lines starting with ';' or '%' are comments. Failure to read the file is returned as text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "binary_interface.h"

namespace tosser {

enum class area_kind { echo = 1, net = 2, bad = 4, dupe = 8, local = 16 };

struct cfg_area {
  area_kind kind;
  std::string tag;   // as written
  std::string path;  // as written; relative paths are relative to the current directory
};

struct squish_config {
  std::vector<std::string> lines;  // every line, line ends removed
  std::vector<cfg_area> areas;     // in file order
  std::vector<std::string> feature_paths;
  std::vector<net_addr> addresses;
};

// False with `error` set when the file cannot be read.
[[nodiscard]] bool read_squish_cfg(const std::string& path, squish_config& out, std::string& error);

// The blank- or tab-separated words of a line.
[[nodiscard]] std::vector<std::string_view> line_words(std::string_view line);

// Equal when equal with the letters A to Z folded.
[[nodiscard]] bool equal_nocase(std::string_view a, std::string_view b);

}  // namespace tosser
