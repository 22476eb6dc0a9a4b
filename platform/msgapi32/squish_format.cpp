/*
 * Translates base headers, frame headers, index records and XMSGs between structs and byte arrays
 * at fixed offsets, and computes the hash kept in an index record. Each encoder uses the offsets
 * of its decoder, so a layout change has to be made in both. The base header is the special case:
 * its encoder starts from the bytes its decoder kept, so a header should come from
 * decode_base_header or fresh_base_header before its fields are changed and it is encoded again.
 * Nothing here reports an error or keeps state between calls.
 */
#include "squish_format.h"

#include <cstring>

#include "coding.h"

namespace msgapi32 {

using coding::decode_fixed16;
using coding::decode_fixed32;
using coding::encode_fixed16;
using coding::encode_fixed32;

namespace {

// Offsets inside the base header.
constexpr std::size_t kLenAt = 0;
// Bytes between these offsets, such as 12 to 19 and 24 to 103, have no constant: they travel only
// in `raw`.
constexpr std::size_t kNumMsgAt = 4;
constexpr std::size_t kHighMsgAt = 8;
constexpr std::size_t kUidAt = 20;
constexpr std::size_t kBeginFrameAt = 104;
constexpr std::size_t kLastFrameAt = 108;
constexpr std::size_t kFreeFrameAt = 112;
constexpr std::size_t kLastFreeFrameAt = 116;
constexpr std::size_t kEndFrameAt = 120;
constexpr std::size_t kSzSqhdrAt = 130;
// The pending kill: a tag, then its seven fields.
constexpr std::size_t kKillAt = 132;
// Eight 32-bit values make 32 bytes, so the record covers offsets 132 to 163, directly behind the
// two bytes of sz_sqhdr.
constexpr std::size_t kKillSize = 8 * 4;
// Stored low byte first, the tag lies in the file as 4B 49 4C 4C, its letters in reading order.
constexpr std::uint32_t kKillTag = 0x4C4C494B;  // "KILL"
static_assert(kKillAt + kKillSize <= kBaseHeaderSize);

}  // namespace

// append_locked places a frame at end_frame, so the first message of a new base lies at 256, right
// behind the header. begin_frame and last_frame stay 0, which append_locked takes to mean that no
// message exists yet.
base_header fresh_base_header() {
  base_header header;
  header.len = kBaseHeaderSize;
  header.uid = 1;
  header.end_frame = kBaseHeaderSize;
  header.sz_sqhdr = kFrameHeaderSize;
  header.raw = encode_base_header(header);
  return header;
}

base_header decode_base_header(const std::array<unsigned char, kBaseHeaderSize>& in) {
  base_header header;
  header.raw = in;
  const unsigned char* p = in.data();
  header.len = decode_fixed16(p + kLenAt);
  header.num_msg = decode_fixed32(p + kNumMsgAt);
  header.high_msg = decode_fixed32(p + kHighMsgAt);
  header.uid = decode_fixed32(p + kUidAt);
  header.begin_frame = decode_fixed32(p + kBeginFrameAt);
  header.last_frame = decode_fixed32(p + kLastFrameAt);
  header.free_frame = decode_fixed32(p + kFreeFrameAt);
  header.last_free_frame = decode_fixed32(p + kLastFreeFrameAt);
  header.end_frame = decode_fixed32(p + kEndFrameAt);
  header.sz_sqhdr = decode_fixed16(p + kSzSqhdrAt);
  // The tag alone decides. Whether the kill repeats this header's num_msg and uid is not compared
  // here, so a stale record is decoded as well and the caller has to tell.
  if (decode_fixed32(p + kKillAt) == kKillTag) {
    const unsigned char* k = p + kKillAt + 4;
    header.kill =
        pending_kill{decode_fixed32(k),      decode_fixed32(k + 4),  decode_fixed32(k + 8),
                     decode_fixed32(k + 12), decode_fixed32(k + 16), decode_fixed32(k + 20),
                     decode_fixed32(k + 24)};
  }
  return header;
}

// The result is not stored back into header.raw, which keeps the bytes last read. Repeated encodes
// therefore all start from the same base.
std::array<unsigned char, kBaseHeaderSize> encode_base_header(const base_header& header) {
  std::array<unsigned char, kBaseHeaderSize> out = header.raw;
  unsigned char* p = out.data();
  encode_fixed16(p + kLenAt, header.len);
  encode_fixed32(p + kNumMsgAt, header.num_msg);
  encode_fixed32(p + kHighMsgAt, header.high_msg);
  encode_fixed32(p + kUidAt, header.uid);
  encode_fixed32(p + kBeginFrameAt, header.begin_frame);
  encode_fixed32(p + kLastFrameAt, header.last_frame);
  encode_fixed32(p + kFreeFrameAt, header.free_frame);
  encode_fixed32(p + kLastFreeFrameAt, header.last_free_frame);
  encode_fixed32(p + kEndFrameAt, header.end_frame);
  encode_fixed16(p + kSzSqhdrAt, header.sz_sqhdr);
  if (header.kill) {
    const pending_kill& kill = *header.kill;
    encode_fixed32(p + kKillAt, kKillTag);
    unsigned char* k = p + kKillAt + 4;
    encode_fixed32(k, kill.position);
    encode_fixed32(k + 4, kill.victim_ofs);
    encode_fixed32(k + 8, kill.victim_umsgid);
    encode_fixed32(k + 12, kill.block_records);
    encode_fixed32(k + 16, kill.num_msg);
    encode_fixed32(k + 20, kill.uid);
    encode_fixed32(k + 24, kill.move_at);
  } else if (decode_fixed32(p + kKillAt) == kKillTag) {
    // Reached when `raw` still carries a kill that the struct has dropped. Clearing the tag with
    // the fields keeps the next decode from finding it again; without the tag these bytes are left
    // as they were read.
    std::memset(p + kKillAt, 0, kKillSize);
  }
  return out;
}

frame_header decode_frame_header(const std::array<unsigned char, kFrameHeaderSize>& in) {
  const unsigned char* p = in.data();
  frame_header frame;
  frame.id = decode_fixed32(p + 0);
  frame.next_frame = decode_fixed32(p + 4);
  frame.prev_frame = decode_fixed32(p + 8);
  frame.frame_length = decode_fixed32(p + 12);
  frame.msg_length = decode_fixed32(p + 16);
  frame.clen = decode_fixed32(p + 20);
  frame.frame_type = decode_fixed16(p + 24);
  frame.rsvd = decode_fixed16(p + 26);
  return frame;
}

// The literal offsets 4, 8 and 26 must stay equal to kNextFrameAt, kPrevFrameAt and kFrameMarkAt,
// since write_link patches a single link in a stored header by those constants.
void encode_frame_header(const frame_header& frame,
                         std::span<unsigned char, kFrameHeaderSize> out) {
  unsigned char* p = out.data();
  encode_fixed32(p + 0, frame.id);
  encode_fixed32(p + 4, frame.next_frame);
  encode_fixed32(p + 8, frame.prev_frame);
  encode_fixed32(p + 12, frame.frame_length);
  encode_fixed32(p + 16, frame.msg_length);
  encode_fixed32(p + 20, frame.clen);
  encode_fixed16(p + 24, frame.frame_type);
  encode_fixed16(p + 26, frame.rsvd);
}

index_record decode_index_record(std::span<const unsigned char, kIndexRecordSize> in) {
  return {decode_fixed32(in.data()), decode_fixed32(in.data() + 4), decode_fixed32(in.data() + 8)};
}

void encode_index_record(const index_record& record,
                         std::span<unsigned char, kIndexRecordSize> out) {
  encode_fixed32(out.data(), record.ofs);
  encode_fixed32(out.data() + 4, record.umsgid);
  encode_fixed32(out.data() + 8, record.hash);
}

namespace {

void encode_addr(unsigned char* p, const net_addr& addr) {
  encode_fixed16(p + 0, addr.zone);
  encode_fixed16(p + 2, addr.net);
  encode_fixed16(p + 4, addr.node);
  encode_fixed16(p + 6, addr.point);
}

net_addr decode_addr(const unsigned char* p) {
  return {decode_fixed16(p + 0), decode_fixed16(p + 2), decode_fixed16(p + 4),
          decode_fixed16(p + 6)};
}

}  // namespace

// The offsets leave 36, 36, 72 and 20 bytes for the four texts, which are copied whole with no NUL
// added. append_locked later overwrites the UMSGID at 214 and sets a bit in the attributes at 0,
// directly in the encoded bytes.
void encode_xmsg(const msg_header& h, std::span<unsigned char, kXmsgSize> out) {
  unsigned char* p = out.data();
  encode_fixed32(p + 0, h.attr);
  std::memcpy(p + 4, h.from, sizeof h.from);
  std::memcpy(p + 40, h.to, sizeof h.to);
  std::memcpy(p + 76, h.subj, sizeof h.subj);
  encode_addr(p + 148, h.orig);
  encode_addr(p + 156, h.dest);
  encode_fixed16(p + 164, h.date_written.date);
  encode_fixed16(p + 166, h.date_written.time);
  encode_fixed16(p + 168, h.date_arrived.date);
  encode_fixed16(p + 170, h.date_arrived.time);
  // A negative offset keeps its two's complement bits: -60 is stored as 0xFFC4, and the cast in
  // decode_xmsg turns it back into -60.
  encode_fixed16(p + 172, static_cast<std::uint16_t>(h.utc_ofs));
  encode_fixed32(p + 174, h.replyto);
  for (int i = 0; i < 9; ++i) encode_fixed32(p + 178 + 4 * i, h.replies[i]);
  encode_fixed32(p + 214, h.umsgid);
  std::memcpy(p + 218, h.ftsc_date, sizeof h.ftsc_date);
}

msg_header decode_xmsg(std::span<const unsigned char, kXmsgSize> in) {
  const unsigned char* p = in.data();
  msg_header h{};
  h.attr = decode_fixed32(p + 0);
  std::memcpy(h.from, p + 4, sizeof h.from);
  std::memcpy(h.to, p + 40, sizeof h.to);
  std::memcpy(h.subj, p + 76, sizeof h.subj);
  h.orig = decode_addr(p + 148);
  h.dest = decode_addr(p + 156);
  h.date_written = {decode_fixed16(p + 164), decode_fixed16(p + 166)};
  h.date_arrived = {decode_fixed16(p + 168), decode_fixed16(p + 170)};
  h.utc_ofs = static_cast<std::int16_t>(decode_fixed16(p + 172));
  h.replyto = decode_fixed32(p + 174);
  for (int i = 0; i < 9; ++i) h.replies[i] = decode_fixed32(p + 178 + 4 * i);
  h.umsgid = decode_fixed32(p + 214);
  std::memcpy(h.ftsc_date, p + 218, sizeof h.ftsc_date);
  return h;
}

std::uint32_t to_hash(std::span<const unsigned char, kXmsgToSize> to, std::uint32_t attr) {
  std::uint32_t h = 0;
  for (unsigned char c : to) {
    if (c == 0) break;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 0x20);
    // Two letters show the step: "Al" gives 0x61, then 0x610 + 0x6C = 0x67C. Once the top four
    // bits fill, say with 6, 0x60 is ORed into the low byte; the top bits stay set until the next
    // shift drops them.
    h = (h << 4) + c;
    // OR, not XOR: the index of every existing base was built this way.
    if (const std::uint32_t top = h & 0xF0000000u; top != 0) h |= (top >> 24) | top;
  }
  // The loop can leave bit 31 set, so it is cleared before READ decides it. "Al" ends as 0x67C
  // unread and 0x8000067C read; an empty field gives 0 or 0x80000000.
  h &= 0x7FFFFFFFu;
  if ((attr & kAttrRead) != 0) h |= 0x80000000u;
  return h;
}

}  // namespace msgapi32
