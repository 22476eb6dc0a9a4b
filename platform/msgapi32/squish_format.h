// The on-disk records of a Squish message base and their little-endian coding.
// Every layout is read and written field by field through coding.h; nothing here touches files.
// Decoders take fixed-size byte arrays, so they cannot read past their input; checking what the
// values mean (links in range, lengths inside the file) is the caller's job.
//
//  <base>.sqd  256-byte base header, then frames: 28-byte frame header, 238-byte XMSG,
//              control information (clen bytes), text; frames of killed messages form a free chain
//  <base>.sqi  12 bytes per message, in message order: frame offset, UMSGID, hash of `to`
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "binary_interface.h"

namespace msgapi32 {

inline constexpr std::uint32_t kBaseHeaderSize = 256;
inline constexpr std::uint32_t kFrameHeaderSize = 28;
inline constexpr std::uint32_t kXmsgSize = 238;
inline constexpr std::uint32_t kIndexRecordSize = 12;
inline constexpr std::uint32_t kFrameId = 0xAFAE4453;
inline constexpr std::uint32_t kMaxBaseHeaderSize = 1024;  // readers reject `len` from here on

// Offsets of the two links inside a frame header.
inline constexpr std::uint32_t kNextFrameAt = 4;
inline constexpr std::uint32_t kPrevFrameAt = 8;
// The low byte of a frame header's reserved word: a mark that the owner of the area keeps on a
// message (the staging area's "delivered"); other programs leave it as it is.
inline constexpr std::uint32_t kFrameMarkAt = 26;

inline constexpr std::uint16_t kFrameNormal = 0;
inline constexpr std::uint16_t kFrameFree = 1;

inline constexpr std::uint32_t kAttrRead = 0x0004;
inline constexpr std::uint32_t kAttrUid = 0x00020000;
inline constexpr std::uint32_t kXmsgToOffset = 40;
inline constexpr std::uint32_t kXmsgToSize = 36;
inline constexpr std::uint32_t kXmsgUmsgidOffset = 214;

// A kill moving more index records per write is not one of ours; the bound keeps the memory and
// the reads it takes to finish it (or read the base meanwhile) small.
inline constexpr std::uint32_t kMaxMoveBlockRecords = 1u << 16;

// A kill under way, recorded in reserved bytes of the base header (from offset 132) before the
// kill changes anything else and cleared by the header write that completes it. It names the
// removed message, so that readers can leave it out while the index records behind it are moved
// down, and the next change can finish the kill. It holds for the header whose count and uid it
// repeats: a tool that keeps reserved bytes while it changes the base makes it stale.
struct pending_kill {
  std::uint32_t position = 0;  // the victim's index record, 0-based
  std::uint32_t victim_ofs = 0;
  std::uint32_t victim_umsgid = 0;
  // Records moved per write (at most kMaxMoveBlockRecords): after each write a blank record
  // marks where the move stands, at position + k * block_records, or at the last record once the
  // move is complete.
  std::uint32_t block_records = 0;
  std::uint32_t num_msg = 0;
  std::uint32_t uid = 0;
  // Where the write under way starts: the records before it are moved, those behind the block it
  // covers are not. Rewritten before each block after the first, so that a write torn by a power
  // cut is known to be the only one that may have landed in part. Kills recorded by earlier
  // versions of this library leave it 0.
  std::uint32_t move_at = 0;
};

// Base header fields. `raw` keeps the bytes as read, so that the fields this library does not
// manage (skip_msg, high_water, base name, max_msg, keep_days, reserved) are written back as
// they were.
struct base_header {
  std::array<unsigned char, kBaseHeaderSize> raw{};
  std::uint16_t len = 0;
  std::uint32_t num_msg = 0;
  std::uint32_t high_msg = 0;
  std::uint32_t uid = 0;
  std::uint32_t begin_frame = 0;
  std::uint32_t last_frame = 0;
  std::uint32_t free_frame = 0;
  std::uint32_t last_free_frame = 0;
  std::uint32_t end_frame = 0;
  std::uint16_t sz_sqhdr = 0;
  std::optional<pending_kill> kill;
};

struct frame_header {
  std::uint32_t id = 0;
  std::uint32_t next_frame = 0;
  std::uint32_t prev_frame = 0;
  std::uint32_t frame_length = 0;
  std::uint32_t msg_length = 0;
  std::uint32_t clen = 0;
  std::uint16_t frame_type = 0;
  std::uint16_t rsvd = 0;
};

struct index_record {
  std::uint32_t ofs = 0;
  std::uint32_t umsgid = 0;
  std::uint32_t hash = 0;
};

// The record that lists no message.
inline constexpr index_record kBlankRecord{0, 0xFFFFFFFF, 0xFFFFFFFF};
[[nodiscard]] inline bool is_blank(const index_record& r) {
  return r.ofs == kBlankRecord.ofs && r.umsgid == kBlankRecord.umsgid &&
         r.hash == kBlankRecord.hash;
}

// The header of a new, empty base: len 256, uid 1, end_frame 256, sz_sqhdr 28, all else zero.
[[nodiscard]] base_header fresh_base_header();

[[nodiscard]] base_header decode_base_header(const std::array<unsigned char, kBaseHeaderSize>& in);
// Writes the managed fields over a copy of header.raw; a pending kill that `kill` no longer holds
// is cleared.
[[nodiscard]] std::array<unsigned char, kBaseHeaderSize> encode_base_header(
    const base_header& header);

[[nodiscard]] frame_header decode_frame_header(
    const std::array<unsigned char, kFrameHeaderSize>& in);
void encode_frame_header(const frame_header& frame, std::span<unsigned char, kFrameHeaderSize> out);

[[nodiscard]] index_record decode_index_record(std::span<const unsigned char, kIndexRecordSize> in);
void encode_index_record(const index_record& record,
                         std::span<unsigned char, kIndexRecordSize> out);

// The XMSG is the interface's msg_header, field by field.
void encode_xmsg(const msg_header& header, std::span<unsigned char, kXmsgSize> out);
[[nodiscard]] msg_header decode_xmsg(std::span<const unsigned char, kXmsgSize> in);

// Hash of the XMSG `to` field for the index: the PJW-style hash with OR in place of XOR, over
// the bytes up to the first NUL (never past the field), A-Z folded to lower case, bytes taken
// unsigned; bit 31 mirrors the READ attribute.
[[nodiscard]] std::uint32_t to_hash(std::span<const unsigned char, kXmsgToSize> to,
                                    std::uint32_t attr);

}  // namespace msgapi32
