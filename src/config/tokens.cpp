/*
 * Compares words, finds control characters and hands out a line's tokens as views, without
 * copying. Each call of token_cursor::next goes on where the last one stopped, so the delimiter
 * set may change within a line.
 */
#include "config/tokens.h"

#include <array>
#include <cstdint>

#include "text/match.h"

namespace kelvor {

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && bytes_compare_nocase(a.data(), b.data(), a.size()) == 0;
}

std::optional<unsigned char> first_control_character(std::string_view line) {
  for (const char c : line) {
    // Where char is signed, bytes from 0x80 up would be negative and pass as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F) return byte;
  }
  return std::nullopt;
}

token_cursor::token_cursor(std::string_view line) : rest_(line) {}

namespace {

// The delimiters as a set of bytes, one bit each: a look-up per byte of the line instead of a
// search through the delimiters.
class byte_set {
 public:
  explicit byte_set(std::string_view bytes) {
    for (const char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      // A tab, byte 9, is bit 9 of word 0; '@', byte 64, is bit 0 of word 1.
      bits_[b / 64] |= std::uint64_t{1} << (b % 64);
    }
  }
  [[nodiscard]] bool has(char c) const {
    const auto b = static_cast<unsigned char>(c);
    return (bits_[b / 64] >> (b % 64) & 1) != 0;
  }

 private:
  std::array<std::uint64_t, 4> bits_{};
};

}  // namespace

std::optional<std::string_view> token_cursor::next(std::string_view delimiters) {
  const byte_set delimiter(delimiters);
  std::size_t start = 0;
  while (start < rest_.size() && delimiter.has(rest_[start])) ++start;
  if (start == rest_.size()) {
    rest_ = {};
    return std::nullopt;
  }
  rest_.remove_prefix(start);
  std::size_t end = 0;
  while (end < rest_.size() && !delimiter.has(rest_[end])) ++end;
  std::string_view token = rest_.substr(0, end);
  // Only one delimiter goes with the token; the next call skips any others. At the end of the line
  // there is none, and end + 1 would overrun the view.
  rest_.remove_prefix(end == rest_.size() ? rest_.size() : end + 1);
  return token;
}

}  // namespace kelvor
