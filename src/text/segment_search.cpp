#include "text/segment_search.h"

#include <array>
#include <cstdint>
#include <vector>

#include "text/match.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvor {
namespace {

using byte = unsigned char;

bool is_letter(byte folded) { return folded >= 'a' && folded <= 'z'; }

bool position_matches(byte text, byte pattern) {
  return pattern == '?' ? text != ' ' : fold_byte(text) == fold_byte(pattern);
}

bool occurs_at(std::string_view text, std::size_t at, std::string_view segment) {
  for (std::size_t j = 0; j < segment.size(); ++j) {
    if (!position_matches(static_cast<byte>(text[at + j]), static_cast<byte>(segment[j]))) {
      return false;
    }
  }
  return true;
}

// A segment of '?' alone: the first run of that many bytes without a blank.
std::size_t find_run_without_blank(std::string_view text, std::size_t from, std::size_t m) {
  std::size_t run = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    run = text[i] == ' ' ? 0 : run + 1;
    if (run == m) return i + 1 - m;
  }
  return no_occurrence;
}

// Shift-And: bit j of the state is set when the last j + 1 text bytes match the segment's
// first j + 1 positions. One pass, ceil(m / 64) words of work per text byte.
std::size_t find_by_automaton(std::string_view text, std::size_t from, std::string_view segment) {
  const std::size_t m = segment.size();
  const std::size_t words = (m + 63) / 64;
  std::vector<std::uint64_t> masks(256 * words, 0);
  for (std::size_t j = 0; j < m; ++j) {
    const auto p = static_cast<byte>(segment[j]);
    const std::uint64_t bit = std::uint64_t{1} << (j % 64);
    for (unsigned c = 0; c < 256; ++c) {
      if (position_matches(static_cast<byte>(c), p)) masks[c * words + j / 64] |= bit;
    }
  }
  std::vector<std::uint64_t> state(words, 0);
  const std::uint64_t last_bit = std::uint64_t{1} << ((m - 1) % 64);
  for (std::size_t i = from; i < text.size(); ++i) {
    const std::uint64_t* mask = &masks[static_cast<byte>(text[i]) * words];
    std::uint64_t carry = 1;  // a new attempt starts at every byte
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t shifted = (state[w] << 1) | carry;
      carry = state[w] >> 63;
      state[w] = shifted & mask[w];
    }
    if ((state[words - 1] & last_bit) != 0) return i + 1 - m;
  }
  return no_occurrence;
}

// The two positions of the segment the filter looks at: its first and last ordinary bytes.
struct anchors {
  std::size_t first, last;
};

#if defined(__SSE2__)
// Bit i set when text[at + i] is `folded` (either case for a letter).
unsigned matches16(const byte* at, byte folded) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  if (is_letter(folded)) bytes = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(folded)))));
}
#endif

}  // namespace

std::size_t find_segment(std::string_view text, std::size_t from, std::string_view segment) {
  const std::size_t m = segment.size();
  if (from > text.size()) return no_occurrence;
  if (m == 0) return from;
  if (text.size() - from < m) return no_occurrence;
  const std::size_t last_start = text.size() - m;

  anchors a{m, m};
  for (std::size_t j = 0; j < m; ++j) {
    if (segment[j] == '?') continue;
    if (a.first == m) a.first = j;
    a.last = j;
  }
  if (a.first == m) return find_run_without_blank(text, from, m);
  const byte first = fold_byte(static_cast<byte>(segment[a.first]));
  const byte last = fold_byte(static_cast<byte>(segment[a.last]));

  // Checking candidates is cheap while they are rare; once it has cost a few passes over the
  // text, the automaton takes over, so no input makes the search quadratic.
  std::size_t budget = 2 * (text.size() - from) + 64;
  const auto check = [&](std::size_t start) {
    budget = budget > m ? budget - m : 0;
    return occurs_at(text, start, segment);
  };
  const auto* bytes = reinterpret_cast<const byte*>(text.data());
  std::size_t s = from;
#if defined(__SSE2__)
  // Loads at s + first and s + last must stay inside the text.
  while (s <= last_start && s + a.last + 16 <= text.size()) {
    unsigned candidates =
        matches16(bytes + s + a.first, first) & matches16(bytes + s + a.last, last);
    while (candidates != 0) {
      const std::size_t start = s + static_cast<std::size_t>(__builtin_ctz(candidates));
      if (start > last_start) return no_occurrence;
      if (check(start)) return start;
      candidates &= candidates - 1;
    }
    s += 16;
    if (budget == 0) return find_by_automaton(text, s, segment);
  }
#endif
  for (; s <= last_start; ++s) {
    if (fold_byte(bytes[s + a.first]) != first || fold_byte(bytes[s + a.last]) != last) continue;
    if (check(s)) return s;
    if (budget == 0) return find_by_automaton(text, s + 1, segment);
  }
  return no_occurrence;
}

}  // namespace kelvor
