// Changing a base: what every change does first (a fresh header under the lock, and finishing
// or tidying up what a change cut short left), the writes they share, and the append.
//
// Every change runs under the byte-0 lock on a freshly read header and checks everything it will
// rely on before writing anything. Its writes are ordered so that a process dying between any
// two of them leaves a base that readers take for the base before or after the change: whatever
// is written before the header lies where readers do not look yet (beyond end_frame or num_msg,
// in a forward link past end_frame, which they take for the end of the chain, or behind a
// pending kill that tells them to leave its victim out), and the header comes last.
// A write that fails may still have landed in part; what it overwrote is put back, so that an
// I/O error leaves the same states a crash does. The next change finishes a pending kill and
// writes or clears the links a change cut short left behind.
#include <algorithm>
#include <limits>
#include <vector>

#include "coding.h"
#include "squish_base.h"

namespace msgapi32 {

bool squish_base::begin_change() {
  std::array<unsigned char, kBaseHeaderSize> raw{};
  if (!read_exact(sqd_.get(), 0, raw)) return false;
  // Every change rewrites the header (a new uid, a new count, a pending kill), so a header
  // unchanged since our own last change means nobody else has written anything since that
  // readers could see: what we checked still holds.
  if (settled_ && raw == disk_header_) {
    settled_ = false;
    header_ = decode_base_header(raw);
    hole_.reset();
    mended_.clear();
    count_overstated_ = false;
    return true;
  }
  settled_ = false;
  // Another process may have changed the base since we last looked; and a frame header of
  // another size means a format version we do not know how to write.
  if (!adopt(raw) || header_.sz_sqhdr != kFrameHeaderSize) return false;
  disk_header_ = raw;
  if (header_.kill) {
    const auto plan = plan_kill(true);
    if (!plan || !finish_kill(*plan)) return false;
  } else if (count_overstated_) {
    // The header goes first, as a longer index under a lower count still opens.
    if (!write_header() || !trim_index()) return false;
  }
  return chain_ends_mended();
}

// A change that wrote the header before a link (as earlier versions of this library did, and
// other tools may) leaves the chain's last frame named by the header and linked back to its
// predecessor, but the predecessor's forward link still 0: readers that follow the links would
// stop short of it. An append cut short after its link leaves the last frame's forward link
// pointing past end_frame. The next change writes the one and clears the other.
bool squish_base::chain_ends_mended() {
  std::vector<link_write> repairs;
  if (!check_chain_ends(&repairs)) return false;
  for (const link_write& link : repairs) {
    if (!write_link(link)) return false;
  }
  return true;
}

bool squish_base::overwrite(int fd, std::uint64_t offset, std::span<const unsigned char> bytes,
                            std::span<const unsigned char> before) {
  if (write_exact(fd, offset, bytes)) return true;
  (void)write_exact(fd, offset, before);
  return false;
}

bool squish_base::write_header() {
  const auto raw = encode_base_header(header_);
  if (!overwrite(sqd_.get(), 0, raw, disk_header_)) return false;
  disk_header_ = raw;
  return true;
}

bool squish_base::write_link(const link_write& link) {
  std::array<unsigned char, 4> value{};
  std::array<unsigned char, 4> before{};
  coding::encode_fixed32(value.data(), link.value);
  coding::encode_fixed32(before.data(), link.before);
  return overwrite(sqd_.get(), std::uint64_t{link.frame_ofs} + link.field_at, value, before);
}

bool squish_base::trim_index() {
  const std::uint64_t wanted = std::uint64_t{header_.num_msg} * kIndexRecordSize;
  if (sqi_size_ == wanted) return true;
  if (!truncate_file(sqi_.get(), wanted)) return false;
  sqi_size_ = wanted;
  return true;
}

bool squish_base::append(std::span<unsigned char> frame, std::uint32_t clen) {
  const bool appended = append_locked(frame, clen);
  // What a failed change left in memory is not what the files say.
  if (!appended) (void)refresh();
  return appended;
}

bool squish_base::append_locked(std::span<unsigned char> frame, std::uint32_t clen) {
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

  // The frame lies beyond end_frame: nobody sees it yet.
  if (!write_exact(sqd_.get(), at, frame)) return false;
  // The old last frame links forward to it; readers take a link at end_frame or beyond for the
  // end of the chain until the header moves end_frame past the new frame. That link was 0 (or
  // pointed past end_frame, where 0 is as good), so 0 is what goes back if the write fails.
  const std::uint32_t old_last = h.last_frame;
  if (old_last != 0 && !write_link({old_last, kNextFrameAt, at, 0})) return false;
  // The index record lies beyond num_msg, where nobody looks yet either.
  const std::uint64_t record_at = std::uint64_t{h.num_msg} * kIndexRecordSize;
  if (!write_exact(sqi_.get(), record_at, raw_record)) return false;
  sqi_size_ = std::max(sqi_size_, record_at + kIndexRecordSize);
  // The header makes the message count.
  if (old_last == 0) h.begin_frame = at;
  h.last_frame = at;
  h.end_frame = static_cast<std::uint32_t>(at + kFrameHeaderSize + need);
  h.num_msg += 1;
  h.high_msg = h.num_msg;
  h.uid = umsgid + 1;
  // Blank records that kills left behind the new record stay until the area is closed.
  if (!write_header()) return false;
  settle();
  return true;
}

bool squish_base::trim_left_index() {
  if (!index_left_long_) return true;
  area_lock lock(sqd_.get());
  // The index shrinks only under a header with the lower count: a shorter index under the old
  // count would not open.
  if (!lock.held() || !begin_change() || !trim_index()) return false;
  index_left_long_ = false;
  settle();
  return true;
}

}  // namespace msgapi32
