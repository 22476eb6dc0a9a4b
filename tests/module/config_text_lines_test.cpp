// Text files are handed out as the original platform's text mode and 255-character reads hand
// them out, also where a line, a carriage return or the Ctrl-Z mark lies across the reader's own
// 4 KiB reads: compared with taking the bytes one at a time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/text_lines.h"
#include "support/files.h"

namespace {

// The rule, a byte at a time.
std::vector<std::string> one_byte_at_a_time(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string piece;
  for (const char c : bytes) {
    if (c == '\x1A') break;
    if (c == '\r') continue;
    piece += c;
    if (c == '\n' || piece.size() == kelvor::text_read_limit) {
      lines.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) lines.push_back(piece);
  return lines;
}

TEST(TextLines, ReadsAsTakingTheBytesOneAtATime) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("text_lines_" + std::to_string(::getpid()));
  std::mt19937 random(20261217);
  // Short lines and lines far beyond 255 characters; CR, LF, CR LF, NUL and Ctrl-Z now and then.
  const std::string specials[] = {"\n", "\r", "\r\n", std::string(1, '\0'), "\x1A"};
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const std::size_t length = random() % 3 == 0 ? 9000 + random() % 3000 : random() % 700;
    while (bytes.size() < length) {
      const std::size_t run = random() % 4 == 0 ? random() % 600 : random() % 40;
      bytes += std::string(run, static_cast<char>('a' + random() % 26));
      const std::size_t special = random() % 60 == 0 ? 4 : random() % 4;
      bytes += specials[special];
    }
    testing_support::write_file(file, bytes);
    const std::optional<std::vector<std::string>> lines = kelvor::read_text_lines(file.string());
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(*lines, one_byte_at_a_time(bytes)) << "round " << round;
  }
  std::filesystem::remove(file);
}

}  // namespace
