// Whether one pattern matches every text that another matches, for the two matching forms of
// text/match.h. The answers are safe, not complete: true only when it holds for every text
// (the check warns of a rule that can never act on it), false also when it cannot be shown
// this simply. A pattern that matches nothing (a '*' before the end of a pattern matched at the
// start) covers nothing and is covered by nothing here.
#pragma once

#include <string_view>

namespace kelvor_tool {

// Every text that `narrower` matches at the start, `wider` matches at the start.
[[nodiscard]] bool covers_at_start(std::string_view wider, std::string_view narrower);

// Every text in which `narrower` occurs, `wider` occurs in too.
[[nodiscard]] bool covers_anywhere(std::string_view wider, std::string_view narrower);

// The pattern matches every text that is not empty.
[[nodiscard]] bool matches_any_text_at_start(std::string_view pattern);
[[nodiscard]] bool matches_any_text_anywhere(std::string_view pattern);

// A '*' stands before the last character: matched at the start, the pattern matches nothing.
[[nodiscard]] bool has_inner_star(std::string_view pattern);

}  // namespace kelvor_tool
