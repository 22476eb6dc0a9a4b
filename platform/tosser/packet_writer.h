// Writes FidoNet packets (type 2, 2+ or 2.2 headers and packed messages), for the packet tools
// and the tests. The writer owns its output file; finish() writes the end-of-packet mark and
// closes it. Every operation returns false on a write error (errno tells why); strings longer
// than their packet field allows are cut to fit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "binary_interface.h"
#include "packet_format.h"

namespace tosser {

struct packet_header_fields {
  pkt::packet_kind kind = pkt::packet_kind::type2plus;
  net_addr orig{};
  net_addr dest{};
  std::string password;  // cut to 8 characters
  // Creation time (not stored in type 2.2).
  int year = 2026, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

struct packed_message_fields {
  net_addr orig{};  // only net and node go into the packet
  net_addr dest{};
  std::uint16_t attr = 0;
  std::string date = "01 Jan 26  00:00:00";  // cut or NUL-padded to 19 characters
  std::string to, from, subject;
  std::string_view text;  // written as given, then a NUL
};

// The 58 header bytes for these header fields.
void encode_packet_header(const packet_header_fields& fields, unsigned char* out);

class packet_writer {
 public:
  [[nodiscard]] bool open(const std::string& path, const packet_header_fields& header);
  [[nodiscard]] bool add(const packed_message_fields& message);
  [[nodiscard]] bool finish();

 private:
  struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, file_closer> file_;
};

}  // namespace tosser
