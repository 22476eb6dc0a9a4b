/*
 * Reads address text by cutting pieces off the front: the zone up to the colon, the net up to the
 * slash, then the node and an optional point, with the domain dropped. The numbers go through
 * parse_u16(), and one bad piece refuses the whole address. For example, "7:8/9.1@x" gives zone 7,
 * net 8, node 9 and point 1.
 */
#include "ftn_address.h"

#include <charconv>

namespace tosser {

std::optional<std::uint16_t> parse_u16(std::string_view text) {
  // Five digits reach at most 99999, which fits in unsigned, so the 16-bit limit can be tested
  // afterwards: "65536" is refused there.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the test of `end` is what refuses
  // "12a".
  if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

namespace {
// Splits off the text before `sep`; false when `sep` is absent.
bool split(std::string_view& rest, char sep, std::string_view& head) {
  const auto at = rest.find(sep);
  if (at == std::string_view::npos) return false;
  head = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return true;
}

std::optional<net_addr> parse_net_node_point(std::string_view text, std::uint16_t zone) {
  if (auto at = text.find('@'); at != std::string_view::npos) text = text.substr(0, at);
  std::string_view net_text;
  if (!split(text, '/', net_text)) return std::nullopt;
  std::string_view node_text = text;
  std::string_view point_text;
  if (auto dot = text.find('.'); dot != std::string_view::npos) {
    node_text = text.substr(0, dot);
    point_text = text.substr(dot + 1);
  }
  auto net = parse_u16(net_text);
  auto node = parse_u16(node_text);
  // Stands for an absent point; once there is a dot, its text must be a number, so "8/9." is
  // refused.
  std::optional<std::uint16_t> point = std::uint16_t{0};
  if (text.find('.') != std::string_view::npos) point = parse_u16(point_text);
  if (!net || !node || !point) return std::nullopt;
  return net_addr{zone, *net, *node, *point};
}
}  // namespace

std::optional<net_addr> parse_ftn_address(std::string_view text) {
  std::string_view zone_text;
  if (!split(text, ':', zone_text)) return std::nullopt;
  auto zone = parse_u16(zone_text);
  if (!zone) return std::nullopt;
  return parse_net_node_point(text, *zone);
}

std::optional<net_addr> parse_partial_address(std::string_view text) {
  // A colon settles the form: a bad zone is refused, not retried as zone 0.
  if (text.find(':') != std::string_view::npos) return parse_ftn_address(text);
  return parse_net_node_point(text, 0);
}

std::string address_string(const net_addr& a) {
  std::string s =
      std::to_string(a.zone) + ':' + std::to_string(a.net) + '/' + std::to_string(a.node);
  if (a.point != 0) s += '.' + std::to_string(a.point);
  return s;
}

bool same_address(const net_addr& a, const net_addr& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

}  // namespace tosser
