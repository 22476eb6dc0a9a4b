/*
 * Turns one message already in memory into printable text, either as a labelled block or as a JSON
 * object. Both formatters first bound each header string to its field width, then pass it through
 * an escaping helper that fits the output. The block is lossy: it stops control lines and text at
 * the first NUL and rewrites line ends. The JSON form passes their full length on. No state is
 * kept between calls.
 */
#include "dump_text.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace areadump {

namespace {

// The FTS-0001 attribute word, one letter per bit from 0x0001 up, as rule files write them.
constexpr std::string_view kAttributeLetters = "pcrsfwoklhxqbtau";

// A field that fills its width with no NUL yields all its characters. The view points into the
// header, so it must not outlive it.
std::string_view field(const char* text, std::size_t width) { return {text, strnlen(text, width)}; }

std::string address_text(const net_addr& a) {
  char out[32];
  // Point 0 is left out: 2:5020/100 rather than 2:5020/100.0. The longest result has 23
  // characters, so the buffer holds any address.
  if (a.point != 0) {
    std::snprintf(out, sizeof out, "%u:%u/%u.%u", a.zone, a.net, a.node, a.point);
  } else {
    std::snprintf(out, sizeof out, "%u:%u/%u", a.zone, a.net, a.node);
  }
  return out;
}

// The packed date and time as "YYYY-MM-DD<sep>hh:mm:ss", fields as stored (unchecked).
std::string date_text(const msg_stamp& s, char separator) {
  char out[32];
  // For example, date 0x5821 gives 44 + 1980, month 1, day 1: 2024-01-01. An all-zero stamp prints
  // as 1980-00-00 00:00:00.
  std::snprintf(out, sizeof out, "%04u-%02u-%02u%c%02u:%02u:%02u", 1980u + (s.date >> 9),
                (s.date >> 5) & 0x0Fu, s.date & 0x1Fu, separator, s.time >> 11u,
                (s.time >> 5) & 0x3Fu, (s.time & 0x1Fu) * 2u);
  return out;
}

std::string attribute_letters(std::uint32_t attr) {
  std::string letters;
  for (std::size_t bit = 0; bit < kAttributeLetters.size(); ++bit) {
    // 0x0101 gives "pl 0x00000101". Bits above the low sixteen have no letter and show only in the
    // hex value.
    if ((attr & (1u << bit)) != 0) letters += kAttributeLetters[bit];
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", attr);
  return letters.empty() ? hex : letters + " " + hex;
}

// For a terminal: control bytes as caret notation (^A), everything else as it is.
void append_visible(std::string& out, unsigned char c) {
  if (c < 0x20 || c == 0x7F) {
    out += '^';
    // Flipping bit 6 maps 0x01 to 'A' and 0x7F to '?'.
    out += static_cast<char>(c ^ 0x40);
  } else {
    out += static_cast<char>(c);
  }
}

std::string visible(std::string_view text) {
  std::string out;
  for (unsigned char c : text) append_visible(out, c);
  return out;
}

std::string_view up_to_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

std::string control_lines(std::string_view ctrl) {
  std::string out;
  ctrl = up_to_nul(ctrl);
  for (std::size_t i = 0; i < ctrl.size(); ++i) {
    // Each ^A starts a new line, except at the very beginning, where the break would leave an
    // empty line.
    if (ctrl[i] == '\x01' && i != 0) out += '\n';
    append_visible(out, static_cast<unsigned char>(ctrl[i]));
  }
  if (!out.empty()) out += '\n';
  return out;
}

std::string text_lines(std::string_view text) {
  std::string out;
  text = up_to_nul(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      out += '\n';
    } else if (c == '\n') {
      // An LF right after a CR adds nothing, so CR LF makes one line end while a lone LF still
      // makes its own.
      if (i == 0 || text[i - 1] != '\r') out += '\n';
    } else if (c == '\t') {
      out += '\t';
    } else {
      append_visible(out, c);
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

std::string json_string(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {  // the code point of the same value, in UTF-8
      // Two bytes are enough for any value up to 0xFF: 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out + "\"";
}

}  // namespace

std::string format_for_people(const dumped_message& m) {
  const msg_header& h = m.header;
  std::string out = "Message " + std::to_string(m.number) + "\n";
  out += "Attr:    " + attribute_letters(h.attr) + "\n";
  out += "From:    " + visible(field(h.from, sizeof h.from)) + " (" + address_text(h.orig) + ")\n";
  out += "To:      " + visible(field(h.to, sizeof h.to)) + " (" + address_text(h.dest) + ")\n";
  out += "Subject: " + visible(field(h.subj, sizeof h.subj)) + "\n";
  out += "Written: " + date_text(h.date_written, ' ') + "\n";
  out += "Arrived: " + date_text(h.date_arrived, ' ') + "\n";
  out += control_lines(m.ctrl);
  // The first newline separates headers from text even when there are no control lines.
  out += "\n" + text_lines(m.text) + "\n";
  return out;
}

std::string format_as_json(const dumped_message& m) {
  const msg_header& h = m.header;
  std::string out = "{\"number\":" + std::to_string(m.number);
  out += ",\"attr\":" + std::to_string(h.attr);
  out += ",\"from\":" + json_string(field(h.from, sizeof h.from));
  out += ",\"to\":" + json_string(field(h.to, sizeof h.to));
  out += ",\"subject\":" + json_string(field(h.subj, sizeof h.subj));
  out += ",\"orig\":" + json_string(address_text(h.orig));
  out += ",\"dest\":" + json_string(address_text(h.dest));
  out += ",\"date_written\":" + json_string(date_text(h.date_written, 'T'));
  out += ",\"date_arrived\":" + json_string(date_text(h.date_arrived, 'T'));
  out += ",\"ctrl\":" + json_string(m.ctrl);
  out += ",\"text\":" + json_string(m.text);
  return out + "}\n";
}

}  // namespace areadump
