// The two wildcard matchers and the case-insensitive helpers shared by the configuration readers
// and rule evaluation. Only 'A'-'Z' and 'a'-'z' are folded; every other byte compares only with
// itself. '*' and '?' are wildcards in patterns only. Nothing here allocates or keeps state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvor {

// 1 when the text begins with the pattern, else 0. An absent (null) or empty text matches nothing.
int match_at_start(const char* text, const char* pattern);

// 1 when the pattern occurs anywhere in the text, else 0. An absent or empty text matches nothing.
int match_anywhere(const char* text, const char* pattern);

// Both matchers share this signature, so evaluation can keep either in a variable.
using matcher_fn = int (*)(const char* text, const char* pattern);

// 0 when equal with A-Z folded; otherwise the difference of the first differing folded bytes
// (taken as unsigned).
int text_compare_nocase(const char* a, const char* b);

// As text_compare_nocase, over exactly n bytes; a NUL is an ordinary byte. 0 when n is 0.
int bytes_compare_nocase(const char* a, const char* b, std::size_t n);

// Upper-cases a to z in place; returns s.
char* text_to_upper(char* s);

// A byte as the matchers fold it: A-Z lower-cased; national letters above 0x7F and every other
// byte stay as they are. A table, for the searches look up every byte of a text.
struct byte_folding {
  unsigned char to[256];
  constexpr byte_folding() : to() {
    for (unsigned c = 0; c < 256; ++c) {
      to[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
};
inline constexpr byte_folding folding{};

[[nodiscard]] constexpr unsigned char fold_byte(unsigned char c) { return folding.to[c]; }

// A copy with A-Z lower-cased, as the matchers fold: texts equal without case have equal copies.
[[nodiscard]] std::string folded(std::string_view text);

}  // namespace kelvor
