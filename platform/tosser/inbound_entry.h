// What an inbound path names, found by looking at it and never by opening it: opening a FIFO
// for reading waits for a writer, for ever when none comes. Symbolic links are followed, so a
// link to a packet is a packet; a link whose target is missing is named as such.
#pragma once

#include <sys/types.h>

#include <string>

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

}  // namespace tosser
