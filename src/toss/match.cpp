#include "toss/match.h"

#include <cstring>

namespace kelvor {
namespace {

// Only the ASCII letters fold; national letters above 0x7F compare only with themselves.
unsigned char fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool same_folded(char a, char b) {
  return fold(static_cast<unsigned char>(a)) == fold(static_cast<unsigned char>(b));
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
  if (text == nullptr) return 0;
  // t: text position; p: pattern position; k: characters matched of the current segment. Each
  // segment is taken at its leftmost occurrence after the previous one and earlier segments are
  // never revisited, so the work is bounded by text length times segment length, with no
  // recursion.
  std::size_t t = 0;
  std::size_t p = 0;
  std::size_t k = 0;
  for (;;) {
    // At the start of a segment that opens with an ordinary byte, every text byte that differs
    // from it only moves the search one byte on: skip them in one tight loop.
    if (k == 0 && pattern[p] != '*' && pattern[p] != '?' && pattern[p] != '\0') {
      const unsigned char first = fold(static_cast<unsigned char>(pattern[p]));
      const bool letter = first >= 'a' && first <= 'z';
      const char candidates[3] = {static_cast<char>(first),
                                  letter ? static_cast<char>(first - 'a' + 'A') : '\0', '\0'};
      t += std::strcspn(text + t, candidates);
    }
    if (text[t] == '\0') return 0;
    if (pattern[p] == '*') {
      // A '*' that ends the pattern asks only for one more text character, which is there.
      if (pattern[p + 1] == '\0') return 1;
      p += 1;
      k = 0;
      continue;
    }
    const bool matches = pattern[p] == '?' ? text[t] != ' ' : same_folded(text[t], pattern[p]);
    if (matches) {
      ++p;
      ++k;
      ++t;
      if (pattern[p] == '\0') return 1;
    } else if (k > 0) {
      t = t - k + 1;
      p -= k;
      k = 0;
    } else {
      ++t;
      if (pattern[p] == '\0') return 1;
    }
  }
}

int text_compare_nocase(const char* a, const char* b) {
  for (std::size_t i = 0;; ++i) {
    const int ca = fold(static_cast<unsigned char>(a[i]));
    const int cb = fold(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

int bytes_compare_nocase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = fold(static_cast<unsigned char>(a[i]));
    const int cb = fold(static_cast<unsigned char>(b[i]));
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

}  // namespace kelvor
