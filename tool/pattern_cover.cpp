#include "pattern_cover.h"

namespace kelvor_tool {
namespace {

// As the matchers fold: A-Z only.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Without its final '*', and whether it had one.
std::string_view body_of(std::string_view pattern, bool& star) {
  star = pattern.ends_with('*');
  return star ? pattern.substr(0, pattern.size() - 1) : pattern;
}

// `segment` (no '*') occurs in every text in which `inside` (no '*') occurs at position `at`:
// a literal of `segment` stands as the same literal in `inside`, a '?' (one character that is
// not a blank) over a '?' or over a literal that is not a blank.
bool segment_fits_at(std::string_view segment, std::string_view inside, std::size_t at) {
  for (std::size_t j = 0; j < segment.size(); ++j) {
    const char s = segment[j], i = inside[at + j];
    if (s == '?' ? i == ' ' : fold(s) != fold(i)) return false;
  }
  return true;
}

}  // namespace

bool has_inner_star(std::string_view pattern) {
  const std::size_t star = pattern.find('*');
  return star != std::string_view::npos && star + 1 < pattern.size();
}

bool matches_any_text_at_start(std::string_view pattern) {
  // One character of any kind, or "at least one character".
  return pattern == "*" || pattern == "?";
}

bool matches_any_text_anywhere(std::string_view pattern) {
  return !pattern.empty() && pattern.find_first_not_of('*') == std::string_view::npos;
}

bool covers_at_start(std::string_view wider, std::string_view narrower) {
  if (wider.empty() || narrower.empty() || has_inner_star(wider) || has_inner_star(narrower)) {
    return false;
  }
  bool wider_star = false, narrower_star = false;
  const std::string_view w = body_of(wider, wider_star);
  const std::string_view n = body_of(narrower, narrower_star);
  if (w.size() > n.size()) return false;
  // A '?' of `wider` takes whatever stands there; its literals must stand in `narrower` as the
  // same literals (a '?' there differs from every literal).
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] != '?' && fold(w[i]) != fold(n[i])) return false;
  }
  // A final '*' asks for one more character, which the narrower pattern must ask for as well.
  return !wider_star || n.size() > w.size() || narrower_star;
}

bool covers_anywhere(std::string_view wider, std::string_view narrower) {
  if (wider.empty() || narrower.empty()) return false;
  if (matches_any_text_anywhere(wider) || same_folded(wider, narrower)) return true;
  if (wider.find('*') != std::string_view::npos) return false;
  // A text that `narrower` occurs in holds each of its pieces between '*'s; `wider` must fit in
  // one of them.
  std::string_view rest = narrower;
  for (;;) {
    const std::size_t star = rest.find('*');
    const std::string_view piece = rest.substr(0, star);
    for (std::size_t at = 0; at + wider.size() <= piece.size(); ++at) {
      if (segment_fits_at(wider, piece, at)) return true;
    }
    if (star == std::string_view::npos) return false;
    rest.remove_prefix(star + 1);
  }
}

}  // namespace kelvor_tool
