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

// A regular file (or a link to one) is a packet; a folder stands for the *.pkt files in it (the
// extension in any letter case), in name order. Each packet is listed once, however often it is
// named. Whatever is no packet, or cannot be looked at (a folder that cannot be listed, too), is
// handed to `refused` with what it is, and left alone.
[[nodiscard]] std::vector<std::string> list_packets(
    const std::vector<std::string>& inputs,
    const std::function<void(const std::string& path, const inbound_entry& entry)>& refused);

}  // namespace tosser
