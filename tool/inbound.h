// The messages of an inbound as the host hands them to the module, for explain and dry-run: the
// packets that the inputs name, listed as the tosser lists them, read one message at a time (a
// huge inbound takes no more memory than its largest message), imported, and placed in the area
// that the tosser would toss each into. Packets are only read. Whatever keeps a message from
// being shown (an input that is no packet, a packet that cannot be read or is damaged, a message
// for which SQUISH.CFG has no area) is printed to standard error, and the reading goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "area_choice.h"
#include "binary_interface.h"
#include "message_import.h"
#include "packet_reader.h"
#include "squish_cfg.h"

namespace kelvor_tool {

struct inbound_message {
  const std::string& packet;  // as the inputs name it
  unsigned index;             // 1-based place in the packet
  std::uint64_t offset;       // in the packet
  const tosser::imported_message& message;
  const tosser::cfg_area& area;
  const toss_record& record;  // as the host fills it for the module
};

class inbound {
 public:
  // The host's reading of SQUISH.CFG. False when it cannot be read (printed).
  [[nodiscard]] bool open(const std::string& squish_cfg);

  // Every message of every packet, in the tosser's order. False when anything could not be read
  // or placed (printed).
  [[nodiscard]] bool read(const std::vector<std::string>& inputs,
                          const std::function<void(const inbound_message&)>& each);

  unsigned packets() const { return packets_; }

 private:
  [[nodiscard]] bool read_packet(const std::string& path,
                                 const std::function<void(const inbound_message&)>& each);

  tosser::squish_config cfg_;
  std::optional<tosser::area_choice> areas_;
  tosser::packed_message packed_;
  tosser::imported_message message_;
  msg_stamp arrived_{};
  int current_year_ = 0;
  unsigned packets_ = 0;
};

}  // namespace kelvor_tool
