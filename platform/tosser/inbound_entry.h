// What an inbound path names, found by looking at it and never by opening it: opening a FIFO
// for reading waits for a writer, for ever when none comes. Symbolic links are followed, so a
// link to a packet is a packet; a link whose target is missing is named as such. And the
// packets that the inputs of a command line name.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tosser {

enum class entry_type { regular, directory, not_regular, unreadable };

struct inbound_entry {
  entry_type type = entry_type::unreadable;
  // What it is ("a directory", "a FIFO", "a dangling symbolic link", ...); unreadable: why.
  std::string what;
};

[[nodiscard]] inbound_entry inspect_inbound_entry(const std::string& path);

// "a directory", "a FIFO", "a socket", ... for the file type bits of a stat mode.
[[nodiscard]] const char* file_type_name(mode_t mode);

// A packet to toss: a file under its own name, or a claim that an earlier run left (see
// packet_claim.h).
struct listed_packet {
  std::string path;      // where it is
  std::string original;  // its own name; `path` when it is not claimed
  bool claimed = false;
};

// A regular file (or a link to one) is a packet, and so are the claims of it that an earlier
// run left, which come first (they are older); a packet named that is not there is no error
// when a claim of it is. A folder stands for the claims of *.pkt files in it, then the *.pkt
// files themselves (the extension in any letter case), each in name order. Each file is listed
// once, however often and under whatever names it is named: tossed twice, every message of it
// would be stored twice. Whatever is no packet, or cannot be looked at (a folder that cannot
// be listed, too), is handed to `refused` with what it is, and left alone.
[[nodiscard]] std::vector<listed_packet> list_inbound(
    const std::vector<std::string>& inputs,
    const std::function<void(const std::string& path, const inbound_entry& entry)>& refused);

// The paths of list_inbound().
[[nodiscard]] std::vector<std::string> list_packets(
    const std::vector<std::string>& inputs,
    const std::function<void(const std::string& path, const inbound_entry& entry)>& refused);

}  // namespace tosser
