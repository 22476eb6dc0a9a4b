#include "config/text_lines.h"

#include <cstdio>
#include <memory>

namespace kelvor {
namespace {

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

constexpr char end_of_file_mark = '\x1A';

}  // namespace

std::optional<std::vector<std::string>> read_text_lines(const std::string& path) {
  std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;

  std::vector<std::string> lines;
  std::string piece;
  char chunk[4096];
  bool ended = false;
  while (!ended) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    // A directory, for one, opens but cannot be read: that is no configuration file either.
    if (std::ferror(file.get())) return std::nullopt;
    if (got == 0) break;
    std::size_t i = 0;
    while (i < got) {
      if (chunk[i] == end_of_file_mark) {
        ended = true;
        break;
      }
      if (chunk[i] == '\r') {
        ++i;
        continue;
      }
      // A run of other bytes, as far as the line's room; a newline ends the line with it.
      const std::size_t room = text_read_limit - piece.size();
      std::size_t j = i;
      while (j < got && j - i < room && chunk[j] != '\n' && chunk[j] != '\r' &&
             chunk[j] != end_of_file_mark) {
        ++j;
      }
      if (j < got && j - i < room && chunk[j] == '\n') ++j;
      piece.append(chunk + i, j - i);
      i = j;
      if (piece.back() == '\n' || piece.size() == text_read_limit) {
        lines.push_back(std::move(piece));
        piece.clear();
      }
    }
  }
  if (!piece.empty()) lines.push_back(std::move(piece));
  return lines;
}

}  // namespace kelvor
