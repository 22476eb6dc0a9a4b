// Turns one packed message into the record a Squish-style tosser stores: the header filled
// (attributes masked, names cut, both addresses, both dates, the FTS date text), the leading
// kludges split off into control information, the AREA line of echomail taken out, and
// INTL/FMPT/TOPT of netmail turned into addresses. Pure computation; it cannot fail.
#pragma once

#include <string>
#include <vector>

#include "binary_interface.h"
#include "packet_reader.h"

namespace tosser {

// Attribute bits a packet may carry into a stored message.
inline constexpr std::uint32_t import_attr_mask = 0x7617;

struct import_settings {
  std::uint16_t default_zone = 0;         // when neither kludges nor the packet give one
  std::vector<net_addr> local_addresses;  // netmail to none of these is marked in transit
};

struct imported_message {
  msg_header header{};
  std::string ctrl;  // "\x01KLUDGE\x01KLUDGE...", no CR, no NUL; empty without kludges
  std::string text;  // the body, lines ended as received
  bool echomail = false;
  std::string area_tag;    // echomail: the tag of its AREA line
  std::string area_entry;  // echomail: the AREA line as received ("AREA:TAG")
};

// `in.text` is taken over (left empty) to spare a copy of large texts.
void import_message(packed_message& in, const packet_header& packet,
                    const import_settings& settings, msg_stamp arrived, int current_year,
                    imported_message& out);

}  // namespace tosser
