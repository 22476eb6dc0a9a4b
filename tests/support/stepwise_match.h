// The wildcard search as first written, step by step: each segment tried at every place in
// turn, an attempt that fails going back to one byte behind where it began. Slow on some inputs
// but plainly right; the fast search (match_anywhere) must agree with it everywhere. Shared by
// the differential test and the matcher's fuzz target.
#pragma once

#include <cstddef>

namespace testing_support {

inline int stepwise_anywhere(const char* text, const char* pattern) {
  if (text == nullptr) return 0;
  const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  std::size_t t = 0, p = 0, k = 0;
  for (;;) {
    if (text[t] == '\0') return 0;
    if (pattern[p] == '*') {
      if (pattern[p + 1] == '\0') return 1;
      p += 1;
      k = 0;
      continue;
    }
    const bool matches = pattern[p] == '?' ? text[t] != ' ' : fold(text[t]) == fold(pattern[p]);
    if (matches) {
      ++p, ++k, ++t;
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

}  // namespace testing_support
