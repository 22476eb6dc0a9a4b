#include "text/match.h"

#include <string_view>

#include "text/segment_search.h"

namespace kelvor {
namespace {

bool same_folded(char a, char b) {
  return fold_byte(static_cast<unsigned char>(a)) == fold_byte(static_cast<unsigned char>(b));
}

}  // namespace

int match_at_start(const char* text, const char* pattern) {
  if (text == nullptr) return 0;
  for (std::size_t i = 0;; ++i) {
    if (text[i] == '\0') return 0;
    // A '*' is a wildcard only as the pattern's last character, and then it asks for at least
    // one more character; anywhere else it makes the pattern match nothing.
    if (pattern[i] == '*') return pattern[i + 1] == '\0' ? 1 : 0;
    if (pattern[i] != '?' && !same_folded(text[i], pattern[i])) return 0;
    if (pattern[i + 1] == '\0') return 1;
  }
}

int match_anywhere(const char* text, const char* pattern) {
  if (text == nullptr || *text == '\0') return 0;
  // Each segment between '*'s is taken at its leftmost occurrence behind the previous one;
  // earlier segments are never revisited, and for these patterns that finds an occurrence
  // whenever one exists.
  const std::string_view t(text);
  std::string_view rest(pattern);
  std::size_t at = 0;
  for (;;) {
    const std::size_t star = rest.find('*');
    const std::string_view segment = rest.substr(0, star);
    const std::size_t found = find_segment(t, at, segment);
    if (found == no_occurrence) return 0;
    at = found + segment.size();
    if (star == std::string_view::npos) return 1;
    rest.remove_prefix(star + 1);
    // A '*' that ends the pattern asks for one more text character behind the last segment.
    if (rest.empty()) return at < t.size() ? 1 : 0;
  }
}

int text_compare_nocase(const char* a, const char* b) {
  for (std::size_t i = 0;; ++i) {
    const int ca = fold_byte(static_cast<unsigned char>(a[i]));
    const int cb = fold_byte(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

int bytes_compare_nocase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = fold_byte(static_cast<unsigned char>(a[i]));
    const int cb = fold_byte(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  return 0;
}

char* text_to_upper(char* s) {
  for (char* c = s; *c != '\0'; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  }
  return s;
}

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(fold_byte(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace kelvor
