// How the tool names rules and shows texts from messages: a rule as "KELVOR.CFG:18 COPY" (its
// file and the line of its block), an action by its keyword, and a text cut to a readable
// length with its control bytes in caret notation (^A for the byte 1, ^M for a carriage
// return).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.h"

namespace kelvor_tool {

// Texts are cut to this many bytes, and "..." follows the cut.
inline constexpr std::size_t readable_length = 72;

[[nodiscard]] const char* action_name(std::uint32_t action);

// "KELVOR.CFG:18"
[[nodiscard]] std::string rule_place(const kelvor::configuration& cfg, const kelvor::kstruct& rule);

// At most readable_length bytes of the text, then "..." when it was longer; a character of
// several bytes (UTF-8) is not split.
[[nodiscard]] std::string cut(std::string_view text);

// Control bytes in caret notation, for the console.
[[nodiscard]] std::string caret(std::string_view text);

// Upper-cased as the staging writer does it (letters a to z only), up to a NUL.
[[nodiscard]] std::string upper(std::string_view text);

}  // namespace kelvor_tool
