// The two changes this library makes to a base: appending a message and killing one.
//
// Both run under the byte-0 lock on a freshly read header and check everything they will rely
// on before writing anything. Their writes are ordered so that a process dying between any two of
// them leaves a base that opens and reads: every pointer in the base header names a sound chain
// end, every link stays inside end_frame, and each message is either listed whole or not at all
// (at worst an unreferenced frame is left behind, which packers reclaim). That is why the header
// goes out before the one link that would otherwise point past the old end_frame or at a frame
// that the header does not yet know. The one gap, a kill cut short while it moved the index down
// (the last message listed twice under the old count), is recognised when the header is read.
#include <algorithm>
#include <limits>
#include <vector>

#include "coding.h"
#include "squish_base.h"

namespace msgapi32 {

namespace {

// The index moves in blocks of this many bytes (a multiple of the record size).
constexpr std::uint32_t kIndexBlock = 5461 * kIndexRecordSize;

}  // namespace

bool squish_base::append(std::span<unsigned char> frame, std::uint32_t clen) {
  if (frame.size() < std::size_t{kFrameHeaderSize} + kXmsgSize + clen) return false;
  const std::uint64_t need = frame.size() - kFrameHeaderSize;

  area_lock lock(sqd_.get());
  if (!lock.held() || !begin_change()) return false;
  base_header& h = header_;
  const std::uint32_t at = h.end_frame;
  if (std::uint64_t{at} + kFrameHeaderSize + need > std::numeric_limits<std::uint32_t>::max()) {
    return false;  // frame offsets are 32-bit: the base is full
  }
  const std::uint32_t umsgid = std::max<std::uint32_t>(h.uid, 1);
  if (umsgid == std::numeric_limits<std::uint32_t>::max()) return false;  // the blank mark

  frame_header f;
  f.id = kFrameId;
  f.prev_frame = h.last_frame;
  f.frame_length = static_cast<std::uint32_t>(need);
  f.msg_length = static_cast<std::uint32_t>(need);
  f.clen = clen;
  f.frame_type = kFrameNormal;
  encode_frame_header(f, frame.first<kFrameHeaderSize>());
  unsigned char* xmsg = frame.data() + kFrameHeaderSize;
  coding::encode_fixed32(xmsg, coding::decode_fixed32(xmsg) | kAttrUid);
  coding::encode_fixed32(xmsg + kXmsgUmsgidOffset, umsgid);

  const std::uint32_t attr = coding::decode_fixed32(xmsg);
  const index_record record{
      at, umsgid,
      to_hash(std::span<const unsigned char, kXmsgToSize>(xmsg + kXmsgToOffset, kXmsgToSize),
              attr)};
  std::array<unsigned char, kIndexRecordSize> raw_record{};
  encode_index_record(record, raw_record);

  // The frame and its index record lie beyond end_frame and num_msg: nobody sees them yet.
  if (!write_exact(sqd_.get(), at, frame)) return false;
  const std::uint64_t record_at = std::uint64_t{h.num_msg} * kIndexRecordSize;
  if (!write_exact(sqi_.get(), record_at, raw_record)) return false;
  sqi_size_ = std::max(sqi_size_, record_at + kIndexRecordSize);
  // The header makes the message count; the new last frame already points back at the old one.
  const std::uint32_t old_last = h.last_frame;
  if (old_last == 0) h.begin_frame = at;
  h.last_frame = at;
  h.end_frame = static_cast<std::uint32_t>(at + kFrameHeaderSize + need);
  h.num_msg += 1;
  h.high_msg = h.num_msg;
  h.uid = umsgid + 1;
  if (!write_header() || !trim_index()) return false;
  if (old_last != 0 && !write_link(old_last, kNextFrameAt, at)) return false;
  settle();
  return true;
}

bool squish_base::kill(std::uint32_t number) {
  area_lock lock(sqd_.get());
  if (!lock.held() || !begin_change()) return false;
  base_header& h = header_;
  const auto record = read_index(number);
  if (!record) return false;
  const std::uint32_t at = record->ofs;
  const auto victim = read_frame(at, kFrameNormal);
  if (!victim) return false;
  // The neighbours come from the index, which numbers the messages: a kill cut short may have
  // rewritten the links around its victim without removing it from the index, and the victim's
  // own links then disagree with them. Both neighbours must still be message frames.
  std::uint32_t prev_at = 0;
  std::uint32_t next_at = 0;
  if (number > 1) {
    const auto prev = read_index(number - 1);
    if (!prev || !read_frame(prev->ofs, kFrameNormal)) return false;
    prev_at = prev->ofs;
  }
  if (number < h.num_msg) {
    const auto next = read_index(number + 1);
    if (!next || !read_frame(next->ofs, kFrameNormal)) return false;
    next_at = next->ofs;
  }
  if (prev_at == at || next_at == at) return false;  // an index listing one frame twice
  // A chain end of the header must be listed at that end too: unlinked by other neighbours, it
  // would be freed while the header still names it.
  if ((at == h.begin_frame && number != 1) || (at == h.last_frame && number != h.num_msg)) {
    return false;
  }

  // Unlinked from the chain first: until the header is written the index still lists the
  // message, so a reader going by number still finds it whole.
  if (prev_at != 0) {
    if (!write_link(prev_at, kNextFrameAt, next_at)) return false;
  } else {
    h.begin_frame = next_at;
  }
  if (next_at != 0) {
    if (!write_link(next_at, kPrevFrameAt, prev_at)) return false;
  } else {
    h.last_frame = prev_at;
  }
  if (!shift_index_down(number)) return false;

  h.num_msg -= 1;
  h.high_msg = h.num_msg;
  // The index shrinks only after the header: a shorter index under the old count would not open.
  if (!write_header() || !trim_index()) return false;

  // The frame now belongs to no chain. It joins the tail of the free chain in three steps, each
  // leaving both ends of the chain sound: the frame itself, the header naming it the new tail,
  // and last the old tail's link to it.
  const std::uint32_t old_tail = h.last_free_frame;
  frame_header freed = *victim;
  freed.frame_type = kFrameFree;
  freed.next_frame = 0;
  freed.prev_frame = old_tail;
  freed.msg_length = 0;
  freed.clen = 0;
  std::array<unsigned char, kFrameHeaderSize> raw{};
  encode_frame_header(freed, raw);
  if (!write_exact(sqd_.get(), at, raw)) return false;
  if (old_tail == 0) h.free_frame = at;
  h.last_free_frame = at;
  if (!write_header()) return false;
  if (old_tail != 0 && !write_link(old_tail, kNextFrameAt, at)) return false;
  settle();
  return true;
}

bool squish_base::shift_index_down(std::uint32_t number) {
  const std::uint64_t end = std::uint64_t{header_.num_msg} * kIndexRecordSize;
  std::uint64_t from = std::uint64_t{number} * kIndexRecordSize;
  std::vector<unsigned char> block(
      static_cast<std::size_t>(std::min<std::uint64_t>(kIndexBlock, end > from ? end - from : 0)));
  while (from < end) {
    const auto span = std::span(block).first(
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - from)));
    if (!read_exact(sqi_.get(), from, span) ||
        !write_exact(sqi_.get(), from - kIndexRecordSize, span)) {
      return false;
    }
    from += span.size();
  }
  return true;
}

}  // namespace msgapi32
