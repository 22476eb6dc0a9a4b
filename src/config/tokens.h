// Cutting one configuration line into tokens. Which characters separate tokens depends on the
// place in the line, so every call names its delimiter set. A token begins after any leading
// delimiters and ends at the next delimiter, which is consumed, or at the end of the line; every
// other byte, a NUL too, belongs to the token. The views point into the caller's line, which
// must outlive them.
#pragma once

#include <optional>
#include <string_view>

namespace kelvor {

// First token of every line, ORGAREA: tokens, NEWAREA: and the address behind '@'.
inline constexpr std::string_view delims_d1 = " \t\n\r";
// The token behind a block keyword, which must begin with '{'.
inline constexpr std::string_view delims_d2 = " \t\r";
// The name of FROM: and TO:.
inline constexpr std::string_view delims_d3 = "\t\r\n@";
// The values of SUBJ:, BODY:, OPTION:, ATTRIB:, NEWATTRIB: and NEWTOADDR:.
inline constexpr std::string_view delims_d4 = "\t\r\n";

// A keyword or tag comparison: whole words, the letters A to Z folded.
[[nodiscard]] bool same_word(std::string_view a, std::string_view b);

// The first control character of the line: a byte below 0x20 other than tab, carriage return
// and line feed, or 0x7F. Bytes from 0x80 up are national letters, not control characters.
[[nodiscard]] std::optional<unsigned char> first_control_character(std::string_view line);

class token_cursor {
 public:
  explicit token_cursor(std::string_view line);

  // The next token, or nothing when only delimiters of the set remain.
  [[nodiscard]] std::optional<std::string_view> next(std::string_view delimiters);

 private:
  std::string_view rest_;
};

}  // namespace kelvor
