// The parts of a Squish data file (<area>.sqd) that the module reads itself, when the library
// can no longer open an area. All fields are little-endian and packed; read them with coding.h.
//
//  OFFSET  SIZE  BASE HEADER (at 0, 256 bytes)
//       0     2  len: size of this header, 256
//       4     4  num_msg: messages in the chain and in the index
//       8     4  high_msg: equal to num_msg
//     104     4  begin_frame, 108 last_frame: ends of the message chain (0: none)
//     112     4  free_frame, 116 last_free_frame: ends of the free chain (0: none)
//     120     4  end_frame: where the next frame at the end would start
//     130     2  sz_sqhdr: size of a frame header, 28
//
//  OFFSET  SIZE  FRAME HEADER (28 bytes; frames follow the base header back to back)
//       0     4  id 0xAFAE4453
//       4     4  next_frame, 8 prev_frame: links within its chain (0: none)
//      12     4  frame_length: bytes reserved behind this header
//      16     4  msg_length: bytes used of them: the 238-byte message header, clen, the text
//      20     4  clen: length of the control information
//      24     2  frame_type: 0 a message, 1 free (its message was killed)
//
// A message frame holds the message header, then clen bytes of control information, then the
// text. The index (<area>.sqi) holds 12 bytes per message.
#pragma once

#include <cstdint>

#include "binary_interface.h"

namespace kelvor::msgbase::sqd {

inline constexpr std::uint32_t base_header_size = 256;
inline constexpr std::uint32_t len_at = 0;
inline constexpr std::uint32_t num_msg_at = 4;
inline constexpr std::uint32_t high_msg_at = 8;
inline constexpr std::uint32_t begin_frame_at = 104;
inline constexpr std::uint32_t last_frame_at = 108;
inline constexpr std::uint32_t free_frame_at = 112;
inline constexpr std::uint32_t last_free_frame_at = 116;
inline constexpr std::uint32_t end_frame_at = 120;
inline constexpr std::uint32_t sz_sqhdr_at = 130;

inline constexpr std::uint32_t frame_header_size = 4 + 4 + 4 + 4 + 4 + 4 + 2 + 2;
inline constexpr std::uint32_t frame_id = 0xAFAE4453;
inline constexpr std::uint32_t id_at = 0;
inline constexpr std::uint32_t next_frame_at = 4;
inline constexpr std::uint32_t prev_frame_at = 8;
inline constexpr std::uint32_t frame_length_at = 12;
inline constexpr std::uint32_t msg_length_at = 16;
inline constexpr std::uint32_t clen_at = 20;
inline constexpr std::uint32_t frame_type_at = 24;
// The low byte of the frame's reserved word: the mark the library keeps for the area's owner.
inline constexpr std::uint32_t frame_mark_at = 26;

inline constexpr std::uint16_t frame_message = 0;
inline constexpr std::uint16_t frame_free = 1;

inline constexpr std::uint32_t message_header_size =
    4 + 36 + 36 + 72 + 8 + 8 + 4 + 4 + 2 + 4 + 9 * 4 + 4 + 20;
inline constexpr std::uint32_t index_record_size = 4 + 4 + 4;

static_assert(frame_header_size == 28, "a frame header is 28 bytes");
static_assert(message_header_size == MSG_HEADER_SIZE, "the message header is the interface's");
static_assert(end_frame_at + 4 <= base_header_size && sz_sqhdr_at + 2 <= base_header_size,
              "the fields lie inside the base header");

}  // namespace kelvor::msgbase::sqd
