// FidoNet address text for the host: reading "zone:net/node[.point][@domain]" and writing
// "zone:net/node" with ".point" when the point is not 0. Readers return nullopt for text that
// does not hold a complete address; numbers above 65535 are refused, not wrapped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "binary_interface.h"

namespace tosser {

// A 3D or 4D address, optionally followed by "@domain"; nothing else may follow.
[[nodiscard]] std::optional<net_addr> parse_ftn_address(std::string_view text);

// As parse_ftn_address, but "net/node[.point]" is accepted too (zone 0).
[[nodiscard]] std::optional<net_addr> parse_partial_address(std::string_view text);

// Reads one unsigned 16-bit decimal number that makes up the whole text.
[[nodiscard]] std::optional<std::uint16_t> parse_u16(std::string_view text);

[[nodiscard]] std::string address_string(const net_addr& a);

[[nodiscard]] bool same_address(const net_addr& a, const net_addr& b);

}  // namespace tosser
