/*
 * Splits the text of a packed message into control information and body and works out the stored
 * header. import_message drives the rest: split_kludges runs first and fills the control
 * information and the AREA line, then the body is taken over, and the addresses come after both
 * because they are looked up in those results. Netmail gets zones and points from kludges that are
 * removed once used, while echomail finds its author in the Origin line or the MSGID, which both
 * stay in place. Missing zones come from the packet header, then from the configured default.
 */
#include "message_import.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "ftn_address.h"
#include "ftn_date.h"

namespace tosser {

namespace {
constexpr char soh = '\x01';

// The soft carriage return \x8d ends a line too, so a kludge closed by one does not run on into
// the next line.
bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\x8d'; }

// `at` must not exceed s.size(): the subtraction is unsigned and would wrap round to a huge
// length.
bool starts_with(std::string_view s, std::size_t at, std::string_view prefix) {
  return s.size() - at >= prefix.size() && s.compare(at, prefix.size(), prefix) == 0;
}

std::size_t skip_line_ends(std::string_view s, std::size_t i) {
  while (i < s.size() && is_line_end(s[i])) ++i;
  return i;
}

// Moves the leading kludge block of `text` into `out.ctrl` (and the AREA line of echomail into
// `out.area_entry`); returns where the body begins.
std::size_t split_kludges(std::string_view text, imported_message& out) {
  std::size_t i = skip_line_ends(text, 0);
  // Only an AREA line ahead of every kludge makes the message echomail; one that follows a kludge
  // is filed in `ctrl` like a kludge.
  out.echomail = starts_with(text, i, "AREA:");
  bool first = true;
  for (;;) {
    std::size_t start;
    if (i < text.size() && text[i] == soh) {
      start = i + 1;
    } else if (starts_with(text, i, "AREA:")) {
      start = i;
    } else {
      break;
    }
    std::size_t end = start;
    while (end < text.size() && !is_line_end(text[end])) ++end;
    const std::string_view entry = text.substr(start, end - start);
    if (first && out.echomail) {
      out.area_entry.assign(entry);
    } else {
      out.ctrl += soh;
      out.ctrl.append(entry);
    }
    first = false;
    // Skips a whole run of line ends, so blank lines before the body are dropped as well.
    // "AREA:X\r\x01PID: a\r\rHi" gives the area entry "AREA:X", the control information "\x01PID:
    // a" and a body that begins at 16.
    i = skip_line_ends(text, end);
  }
  return i;
}

// `entry` must begin with "AREA:". "AREA: TAG x" yields "TAG"; nothing after the colon yields an
// empty tag.
std::string area_tag_of(std::string_view entry) {
  std::size_t i = 5;  // after "AREA:"
  while (i < entry.size() && (entry[i] == ' ' || entry[i] == '\t')) ++i;
  std::size_t end = i;
  while (end < entry.size() && entry[end] != ' ' && entry[end] != '\t') ++end;
  return std::string(entry.substr(i, end - i));
}

// The words are views into `s`, so its storage must outlive them and stay unchanged. Runs of
// spaces yield no empty words.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t end = i;
    while (end < s.size() && s[end] != ' ') ++end;
    if (end > i) out.push_back(s.substr(i, end - i));
    i = end;
  }
  return out;
}

std::uint16_t zone_or(std::uint16_t zone, std::uint16_t fallback) { return zone ? zone : fallback; }

// Netmail: INTL, FMPT and TOPT become the addresses and leave the control information; an INTL
// that does not fit the packed message (gate-routed) stays and is not used.
void apply_netmail_kludges(const packed_message& in, const packet_header& packet,
                           const import_settings& settings, imported_message& out) {
  net_addr orig = in.orig;
  net_addr dest = in.dest;
  orig.zone = zone_or(packet.orig.zone, settings.default_zone);
  dest.zone = zone_or(packet.dest.zone, settings.default_zone);
  std::string kept;
  // A view of out.ctrl, which therefore must not change during the loop; entries to keep are
  // gathered in `kept` and swapped in at the end.
  std::string_view ctrl = out.ctrl;
  std::size_t i = 0;
  while (i < ctrl.size()) {
    std::size_t end = ctrl.find(soh, i + 1);
    if (end == std::string_view::npos) end = ctrl.size();
    const std::string_view entry = ctrl.substr(i + 1, end - i - 1);
    const auto w = words(entry);
    bool used = false;
    if (w.size() == 3 && w[0] == "INTL") {
      auto to = parse_ftn_address(w[1]);
      auto from = parse_ftn_address(w[2]);
      // INTL names the destination first. With a message packed from 10/5 to 20/1, "INTL 2:20/1
      // 1:10/5" fits and sets the zones to 2 and 1; any other net or node leaves the entry in
      // place.
      if (to && from && to->net == in.dest.net && to->node == in.dest.node &&
          from->net == in.orig.net && from->node == in.orig.node) {
        dest.zone = to->zone;
        orig.zone = from->zone;
        used = true;
      }
    } else if (w.size() == 2 && (w[0] == "FMPT" || w[0] == "TOPT")) {
      if (auto point = parse_u16(w[1])) {
        (w[0] == "FMPT" ? orig : dest).point = *point;
        used = true;
      }
    }
    if (!used) kept.append(ctrl.substr(i, end - i));
    i = end;
  }
  out.ctrl.swap(kept);
  out.header.orig = orig;
  out.header.dest = dest;
}

// Searches backwards, so the last Origin line wins over quoted ones above it. A mark in mid-line
// is passed over by resuming one character before it.
std::optional<net_addr> origin_line_address(std::string_view text) {
  constexpr std::string_view mark = " * Origin: ";
  std::size_t at = std::string_view::npos;
  for (std::size_t from = text.size();;) {
    at = text.rfind(mark, from);
    if (at == std::string_view::npos) return std::nullopt;
    if (at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n') break;
    from = at - 1;
  }
  std::size_t end = at;
  while (end < text.size() && !is_line_end(text[end])) ++end;
  const std::string_view line = text.substr(at, end - at);
  // The last parentheses hold the address: "(old) BBS (2:20/1.3)" gives "2:20/1.3".
  const auto open = line.rfind('(');
  const auto close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  return parse_ftn_address(line.substr(open + 1, close - open - 1));
}

std::optional<net_addr> msgid_address(std::string_view ctrl) {
  constexpr std::string_view mark = "\x01MSGID: ";
  const auto at = ctrl.find(mark);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = ctrl.substr(at + mark.size());
  // Without a further kludge, find() returns npos and the minimum keeps the whole rest.
  rest = rest.substr(0, std::min(rest.find(soh), rest.size()));
  const auto w = words(rest);
  if (w.empty()) return std::nullopt;
  return parse_ftn_address(w[0]);
}

// Echomail: the author's address from the Origin line or the MSGID, else the last hop.
void set_echomail_addresses(const packed_message& in, const packet_header& packet,
                            const import_settings& settings, imported_message& out) {
  net_addr orig = in.orig;
  orig.zone = zone_or(packet.orig.zone, settings.default_zone);
  // An address found here replaces net, node and zone of the last hop together. out.text and
  // out.ctrl must be filled before this.
  if (auto a = origin_line_address(out.text)) {
    orig = *a;
  } else if (auto m = msgid_address(out.ctrl)) {
    orig = *m;
  }
  net_addr dest = in.dest;
  dest.zone = zone_or(packet.dest.zone, settings.default_zone);
  out.header.orig = orig;
  out.header.dest = dest;
}

// Cuts to size - 1 and zeroes the remainder, so the field always ends in a NUL; `size` must be at
// least 1.
void copy_name(char* dst, std::size_t size, const std::string& src) {
  const std::size_t n = std::min(src.size(), size - 1);
  std::memcpy(dst, src.data(), n);
  std::memset(dst + n, 0, size - n);
}
}  // namespace

void import_message(packed_message& in, const packet_header& packet,
                    const import_settings& settings, msg_stamp arrived, int current_year,
                    imported_message& out) {
  out.ctrl.clear();
  out.area_entry.clear();
  out.area_tag.clear();
  out.header = msg_header{};

  // `body` is an index into in.text and stays valid for out.text after the swap.
  const std::size_t body = split_kludges(in.text, out);
  out.text.swap(in.text);
  out.text.erase(0, body);
  in.text.clear();
  if (out.echomail) out.area_tag = area_tag_of(out.area_entry);

  msg_header& h = out.header;
  h.attr = in.attr & import_attr_mask;
  copy_name(h.from, sizeof h.from, in.from);
  copy_name(h.to, sizeof h.to, in.to);
  copy_name(h.subj, sizeof h.subj, in.subject);
  if (out.echomail) {
    set_echomail_addresses(in, packet, settings, out);
  } else {
    apply_netmail_kludges(in, packet, settings, out);
    const bool local = std::any_of(settings.local_addresses.begin(), settings.local_addresses.end(),
                                   [&](const net_addr& a) { return same_address(a, h.dest); });
    // With no local addresses configured nothing can be told to be in transit, so nothing is
    // marked.
    if (!settings.local_addresses.empty() && !local) h.attr |= MSGATTR_FWD;
  }
  // The date is a fixed-size field that may lack a NUL, hence the explicit length here and the
  // forced terminator below.
  h.date_written = parse_ftn_date(std::string_view(in.date, sizeof in.date), current_year);
  h.date_arrived = arrived;
  std::memcpy(h.ftsc_date, in.date, sizeof h.ftsc_date);
  h.ftsc_date[sizeof h.ftsc_date - 1] = '\0';
}

}  // namespace tosser
