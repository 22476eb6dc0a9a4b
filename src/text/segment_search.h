// The search that match_anywhere runs for each piece of a pattern between its '*'s: the
// leftmost occurrence of a segment in a text, where '?' stands for any byte but a blank and
// letters A-Z match without case. Linear in the text on every input: a vector filter on two
// bytes of the segment finds the places worth checking, and should checking cost more than a
// few passes over the text, a bit-parallel automaton finishes the search in one pass.
// Nothing here allocates unless a segment longer than 64 bytes needs the automaton.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelvor {

inline constexpr std::size_t no_occurrence = static_cast<std::size_t>(-1);

// The first position p >= from with text[p, p + segment.size()) matching the segment, or
// no_occurrence. The segment holds no '*'; an empty segment occurs at `from`.
[[nodiscard]] std::size_t find_segment(std::string_view text, std::size_t from,
                                       std::string_view segment);

}  // namespace kelvor
