// An independent check of a Squish area on disk, read from the bytes of its .sqd and .sqi files
// by the offsets of the format alone, without the message-base library: the base header, the
// message chain, the free chain and the index must agree. The state a writer leaves between
// linking a new frame and rewriting the header (the last frame's forward link pointing at the
// unallocated end) is accepted, as readers must. Also reads every message's header, control
// information and text the same way, for comparing contents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct raw_message {
  std::uint32_t attr = 0;
  std::string from, to, subj;  // up to the first NUL within their fields
  std::string ctrl, text;      // as stored, NULs included
};

// Empty when the area is sound, else what is wrong. An area whose files are both missing is
// sound and empty.
[[nodiscard]] std::string check_squish_area(const std::string& base_path);

// The messages in index order; call only on an area that check_squish_area accepts.
[[nodiscard]] std::vector<raw_message> read_squish_area(const std::string& base_path);

}  // namespace testing_support
