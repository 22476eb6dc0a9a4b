// Reading a text file the way the original platform's text mode and a 256-byte fgets buffer
// hand it out: carriage returns are dropped, a Ctrl-Z byte ends the file, and every read gives
// at most 255 characters, so a longer line comes as several reads. Each read is one "line" and
// keeps its line feed when it reached one; every other byte is kept as it is, a NUL too.
// Nothing is returned when the file cannot be read.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvor {

inline constexpr std::size_t text_read_limit = 255;

[[nodiscard]] std::optional<std::vector<std::string>> read_text_lines(const std::string& path);

}  // namespace kelvor
