// Staged copies read straight out of a staging area's data file, for an area the library can no
// longer open. Neither the base header's pointers and counts nor the index are trusted: the
// frames are walked from the end of the base header by their own lengths, and past a frame header
// that makes no sense the walk goes on at the next frame id. The results refer into the bytes
// given, which must outlive them; every length and offset is checked against their end. Nothing
// here touches files or prints.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "binary_interface.h"

namespace kelvor::msgbase {

struct salvaged_copy {
  std::uint64_t frame_at = 0;  // where its frame starts in the data file
  std::uint8_t mark = 0;       // its frame mark
  msg_header header{};
  std::string_view ctrl;  // clen bytes, as stored
  std::string_view text;  // the rest of the message, as stored
};

// Every message frame (type 0) whose frame header, message header, control information and text
// lie whole inside `sqd`, and whose control information begins with a sound destination line
// ("\x01ORGAREA: ", a path without blanks or control bytes, one blank), in the order of the
// frames, which is the order they were written in. Killed messages (free frames) are not copies.
[[nodiscard]] std::vector<salvaged_copy> salvage_copies(std::span<const unsigned char> sqd);

// True when a frame id stands anywhere behind the base header: a data file without one never
// held a message (an area whose creation was cut short).
[[nodiscard]] bool holds_a_frame(std::span<const unsigned char> sqd);

// The first fault found by checks like those an open makes, for telling the sysop what was
// damaged.
enum class area_damage {
  data_cut_short,   // shorter than its header, or than the header's end of data
  header_damaged,   // sizes in the base header that no base has
  count_mismatch,   // the message count disagrees with itself or with the message chain
  chain_broken,     // a link, frame id, type or length of a chain is unsound
  index_missing,    // no index file
  index_cut_short,  // the index holds fewer records than the message count
  unknown,          // none of these
};

// `index_size` is the size of the index file, -1 when there is none.
[[nodiscard]] area_damage diagnose_damage(std::span<const unsigned char> sqd,
                                          std::int64_t index_size);

}  // namespace kelvor::msgbase
