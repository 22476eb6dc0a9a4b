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
    for (std::size_t i = 0; i < got; ++i) {
      const char c = chunk[i];
      if (c == end_of_file_mark) {
        ended = true;
        break;
      }
      if (c == '\r') continue;
      piece += c;
      if (c == '\n' || piece.size() == text_read_limit) {
        lines.push_back(std::move(piece));
        piece.clear();
      }
    }
  }
  if (!piece.empty()) lines.push_back(std::move(piece));
  return lines;
}

}  // namespace kelvor
