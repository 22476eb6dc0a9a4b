/*
 * Pure formatting helpers without shared state; caret can double a text's length, so cutting after
 * it may split a ^X pair.
 */
#include "show.h"

#include "text/match.h"

namespace kelvor_tool {

const char* action_name(std::uint32_t action) {
  switch (action) {
    case kelvor::action_readdress:
      return "READDRESS";
    case kelvor::action_copy:
      return "COPY";
    case kelvor::action_move:
      return "MOVE";
    case kelvor::action_kill:
      return "KILL";
    default:
      return "?";
  }
}

std::string rule_place(const kelvor::configuration& cfg, const kelvor::kstruct& rule) {
  return cfg.kelvor_cfg_path + ":" + std::to_string(rule.line);
}

std::string cut(std::string_view text) {
  if (text.size() <= readable_length) return std::string(text);
  // The text is longer than the limit here, so text[end] is in range; a character on bytes 71 to
  // 73 moves end from 72 to 71.
  std::size_t end = readable_length;
  // Back to the first byte of a UTF-8 sequence: continuation bytes are 10xxxxxx.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "...";
}

std::string caret(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes would be negative and pass as control bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += '^';
      // Flipping bit 6 turns 0x01 into 'A' and 0x7F into '?'.
      out += static_cast<char>(byte ^ 0x40);
    } else {
      out += c;
    }
  }
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  kelvor::text_to_upper(out.data());
  return out;
}

}  // namespace kelvor_tool
