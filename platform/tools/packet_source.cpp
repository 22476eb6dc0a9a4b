/*
 * Turns the line-based text form of a packet into header fields and a list of messages. The loop
 * in parse_packet_source works in two modes: inside a text, lines are content up to the closing
 * dot; outside it, the first word of a line selects what the line sets. Whether a message is still
 * open is told by comparing how many messages and how many texts are stored.
 */
#include "packet_source.h"

#include <charconv>
#include <sstream>
#include <string_view>

#include "ftn_address.h"
#include "squish_cfg.h"

namespace tosser {

namespace {
// A letter's place is its bit number, so the order matters: 'p' is 0x0001, 'k' at place 7 is
// 0x0080, and 'u' at 15 takes the top bit of the 16.
constexpr std::string_view attr_letters = "pcrsfwoklhxqbtau";  // bit 0 upwards

bool parse_attr(std::string_view value, std::uint16_t& attr) {
  attr = 0;
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    unsigned v = 0;
    // from_chars accepts no 0x prefix, hence the two characters skipped; the test on `end` refuses
    // leftovers, as in 0x1G.
    auto [end, ec] = std::from_chars(value.data() + 2, value.data() + value.size(), v, 16);
    if (ec != std::errc() || end != value.data() + value.size() || v > 0xFFFF) return false;
    attr = static_cast<std::uint16_t>(v);
    return true;
  }
  for (char c : value) {
    if (c == ' ') continue;
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const auto bit = attr_letters.find(lower);
    if (bit == std::string_view::npos) return false;
    // Letters combine in any order and may repeat: "pk" and "kpp" both give 0x0081. An empty value
    // leaves 0.
    attr = static_cast<std::uint16_t>(attr | (1u << bit));
  }
  return true;
}

bool parse_kind(std::string_view word, pkt::packet_kind& kind) {
  if (word == "2") {
    kind = pkt::packet_kind::type2;
  } else if (word == "2+") {
    kind = pkt::packet_kind::type2plus;
  } else if (word == "2.2") {
    kind = pkt::packet_kind::type22;
  } else {
    return false;
  }
  return true;
}
}  // namespace

// `out` is added to, not cleared, so it must come in empty; after a failure it keeps what was
// parsed before the mistake.
bool parse_packet_source(const std::string& source, packet_source& out, std::string& error) {
  std::istringstream in(source);
  std::string line;
  unsigned number = 0;
  bool have_packet = false;
  bool in_text = false;
  std::string text;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (in_text) {
      if (line == ".") {
        out.texts.push_back(std::move(text));
        // A moved-from string has unspecified contents, so it is emptied before the next text is
        // gathered.
        text.clear();
        in_text = false;
        continue;
      }
      std::string_view l = line;
      // A lone dot was handled above, so a dot here is the escape: "..a" becomes ".a".
      if (!l.empty() && l[0] == '.') l.remove_prefix(1);
      if (l.substr(0, 2) == "^A") {
        text += '\x01';
        l.remove_prefix(2);
      }
      text.append(l);
      text += '\r';
      continue;
    }
    const auto w = line_words(line);
    if (w.empty() || w[0][0] == '#') continue;
    const std::string_view key = w[0];
    // The pointer difference needs `key` to be a view into `line`. Taking the rest of the line,
    // not the split words, keeps inner blanks, such as the two in a date.
    std::string_view value = std::string_view(line).substr(key.data() - line.data() + key.size());
    // Values may be aligned in columns: blanks around them are not part of them.
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (key == "packet") {
      if (have_packet) return fail("a second packet line");
      if (w.size() < 4 || w.size() > 5) return fail("packet TYPE ORIG DEST [PASSWORD] expected");
      if (!parse_kind(w[1], out.header.kind)) return fail("packet type is 2, 2+ or 2.2");
      auto orig = parse_ftn_address(w[2]);
      auto dest = parse_ftn_address(w[3]);
      if (!orig || !dest) return fail("packet addresses are zone:net/node[.point]");
      out.header.orig = *orig;
      out.header.dest = *dest;
      if (w.size() == 5) out.header.password = std::string(w[4]);
      have_packet = true;
      continue;
    }
    if (!have_packet) return fail("the packet line must come first");
    if (key == "message") {
      // Equal counts mean the previous message got its text; one message more than texts means it
      // is still waiting.
      if (!out.messages.empty() && out.messages.size() != out.texts.size()) {
        return fail("the previous message has no text");
      }
      out.messages.emplace_back();
      continue;
    }
    if (out.messages.empty() || out.messages.size() == out.texts.size()) {
      return fail("'" + std::string(key) + "' outside a message");
    }
    packed_message_fields& m = out.messages.back();
    if (key == "from") {
      m.from = value;
    } else if (key == "to") {
      m.to = value;
    } else if (key == "subject") {
      m.subject = value;
    } else if (key == "date") {
      m.date = value;
    } else if (key == "attr") {
      if (!parse_attr(value, m.attr)) return fail("attr takes letters pcrsfwoklhxqbtau or 0xHEX");
    } else if (key == "orig" || key == "dest") {
      auto a = w.size() == 2 ? parse_partial_address(w[1]) : std::nullopt;
      if (!a) return fail(std::string(key) + " takes an address");
      (key == "orig" ? m.orig : m.dest) = *a;
    } else if (key == "text") {
      in_text = true;
    } else {
      return fail("unknown keyword '" + std::string(key) + "'");
    }
  }
  // Tested before the counts, which an unclosed text also leaves unequal, so that the error names
  // the real cause. A packet line without messages passes all three tests.
  if (in_text) return fail("the text of the last message has no closing '.'");
  if (!have_packet) return fail("no packet line");
  if (out.messages.size() != out.texts.size()) return fail("the last message has no text");
  // Done only now because a growing `texts` moves its strings, which would leave earlier views
  // into them dangling.
  for (std::size_t i = 0; i < out.messages.size(); ++i) out.messages[i].text = out.texts[i];
  return true;
}

}  // namespace tosser
