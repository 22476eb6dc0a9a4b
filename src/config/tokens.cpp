#include "config/tokens.h"

#include "text/match.h"

namespace kelvor {

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && bytes_compare_nocase(a.data(), b.data(), a.size()) == 0;
}

std::optional<unsigned char> first_control_character(std::string_view line) {
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F) return byte;
  }
  return std::nullopt;
}

token_cursor::token_cursor(std::string_view line) : rest_(line) {}

std::optional<std::string_view> token_cursor::next(std::string_view delimiters) {
  const std::size_t start = rest_.find_first_not_of(delimiters);
  if (start == std::string_view::npos) {
    rest_ = {};
    return std::nullopt;
  }
  rest_.remove_prefix(start);
  const std::size_t end = rest_.find_first_of(delimiters);
  std::string_view token = rest_.substr(0, end);
  rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
  return token;
}

}  // namespace kelvor
