// The readable packet source that pktmake turns into a packet: one "packet" line, then
// "message" blocks of header lines and a text ended by a line holding a single dot. Parsing
// stops at the first error, reported as "line N: what"; the parsed packet owns its texts.
//
//   packet 2+ 2:240/5 2:240/1 [PASSWORD]     type 2, 2+ or 2.2, origin, destination
//   message
//   from Joe Sysop                           names and subject, cut to their packet fields;
//                                            blanks around a value are dropped
//   to All
//   subject Hello
//   date 17 Feb 26  10:00:00                 the DateTime text as it goes into the packet
//   attr p                                   attribute letters (pcrsfwoklhxqbtau) or 0xHEX
//   orig 240/5                               net/node (a full address may be written)
//   dest 240/1
//   text                                     text lines follow; each gets a CR
//   ^AMSGID: 2:240/5 12345678                ^A at the start of a line is the byte 1
//   ..a line that starts with a dot          a leading dot is doubled
//   .                                        ends the text
#pragma once

#include <string>
#include <vector>

#include "packet_writer.h"

namespace tosser {

struct packet_source {
  packet_header_fields header;
  std::vector<packed_message_fields> messages;
  std::vector<std::string> texts;  // the text of messages[i]; the message fields point into these
};

// Reads the source text into `out`. False with `error` set at the first mistake.
[[nodiscard]] bool parse_packet_source(const std::string& source, packet_source& out,
                                       std::string& error);

}  // namespace tosser
