// The text form of a FidoNet address, "zone:net/node" with ".point" when the point is not 0,
// and the reading of such a text. address_text returns a buffer owned by this module that the
// next call overwrites; parse_address changes only the fields the text gives (see below).
#pragma once

#include "binary_interface.h"

namespace kelvor {

// The address as text, in a buffer that lives for the run and is overwritten by the next call.
const char* address_text(const net_addr& address);

// Reads "%hu:%hu/%hu.%hu" from the start of the text into the address, in place; fields whose
// numbers the text does not give keep their values, except the point, which becomes 0 when the
// text gives zone, net and node but no point.
void parse_address(const char* text, net_addr& address);

// As parse_address; returns how many of the four numbers the text gave (0 to 4), so that a
// reader can refuse a text from which zone, net and node cannot all be read.
[[nodiscard]] int parse_address_fields(const char* text, net_addr& address);

}  // namespace kelvor
