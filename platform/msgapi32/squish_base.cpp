#include "squish_base.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <thread>

#include "coding.h"

namespace msgapi32 {

namespace {

constexpr std::uint32_t kMaxInt32 = static_cast<std::uint32_t>(std::numeric_limits<int32_t>::max());
// A reader takes no lock, so it may read the header while another process rewrites it, or the
// files just after a change it has not yet seen the header of. Such a view fails a check and is
// taken again; damage fails every time.
constexpr int kReadAttempts = 3;
constexpr std::size_t kUidAt = 20;  // the one field a fresh header may carry over
// Opens for reading and writing; a base we may only read still opens, read-only, so that it can
// be read (every change then fails at the lock).
unique_fd open_file(const std::string& name, bool create) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    do {
      fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
  }
  return unique_fd(fd);
}

bool exists(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0;
}

bool in_range(std::uint32_t ofs, const base_header& h) {
  return ofs >= h.len && std::uint64_t{ofs} + h.sz_sqhdr <= h.end_frame;
}

// A forward link at or past end_frame names a frame an append has not finished: the chain ends
// before it. So does such a link whose write a power cut tore, leaving its low bytes (the first
// ones written) over the 0 that stood there before.
bool names_unfinished_frame(std::uint32_t link, std::uint32_t end_frame) {
  return link >= end_frame || link == (end_frame & 0xFFu) || link == (end_frame & 0xFFFFu) ||
         link == (end_frame & 0xFFFFFFu);
}

// The header checks that need no frame: counts, pointers and sizes against the two files.
bool header_sound(const base_header& h, std::int64_t sqd_size, std::int64_t sqi_size) {
  if (h.len < kBaseHeaderSize || h.len >= kMaxBaseHeaderSize) return false;
  if (h.sz_sqhdr < kFrameHeaderSize || h.sz_sqhdr >= kMaxBaseHeaderSize) return false;
  if (h.num_msg != h.high_msg || h.num_msg > kMaxInt32) return false;
  if (std::uint64_t{h.num_msg} > std::uint64_t{h.uid} + 1) return false;
  if (h.end_frame < h.len || h.end_frame > sqd_size) return false;
  // Every message takes at least a frame header and an XMSG.
  if (std::uint64_t{h.num_msg} * (h.sz_sqhdr + kXmsgSize) > h.end_frame - h.len) return false;
  if ((h.begin_frame == 0) != (h.num_msg == 0) || (h.last_frame == 0) != (h.num_msg == 0)) {
    return false;
  }
  if ((h.free_frame == 0) != (h.last_free_frame == 0)) return false;
  for (std::uint32_t ofs : {h.begin_frame, h.last_frame, h.free_frame, h.last_free_frame}) {
    if (ofs != 0 && !in_range(ofs, h)) return false;
  }
  return std::uint64_t{h.num_msg} * kIndexRecordSize <= static_cast<std::uint64_t>(sqi_size);
}

}  // namespace

std::optional<squish_base> squish_base::open(const std::string& path, open_mode mode) {
  if (path.empty()) return std::nullopt;
  unique_fd sqd = open_file(path + ".sqd", mode != open_mode::existing);
  if (!sqd.valid()) return std::nullopt;
  unique_fd sqi = open_file(path + ".sqi", mode != open_mode::existing);
  if (!sqi.valid()) return std::nullopt;
  squish_base base(std::move(sqd), std::move(sqi));

  if (mode == open_mode::create || (mode == open_mode::open_or_create && base.never_created())) {
    area_lock lock(base.sqd_.get());
    if (!lock.held()) return std::nullopt;
    if (mode == open_mode::create || base.never_created()) {
      if (!base.create_empty(exists(path + ".sql"))) return std::nullopt;
    }
  }
  if (!base.load(true)) return std::nullopt;
  return base;
}

// A zero-length .sqd, or the start of a fresh header beside an empty index: a base whose
// creation never got as far as a whole header.
bool squish_base::never_created() const {
  const std::int64_t size = file_size(sqd_.get());
  if (size == 0) return true;
  if (size < 0 || size >= kBaseHeaderSize || file_size(sqi_.get()) != 0) return false;
  std::array<unsigned char, kBaseHeaderSize> raw{};
  if (!read_exact(sqd_.get(), 0, std::span(raw).first(static_cast<std::size_t>(size)))) {
    return false;
  }
  const auto fresh = encode_base_header(fresh_base_header());
  for (std::size_t i = 0; i < static_cast<std::size_t>(size); ++i) {
    if (raw[i] != fresh[i] && (i < kUidAt || i >= kUidAt + 4)) return false;
  }
  return true;
}

bool squish_base::create_empty(bool keep_uid) {
  const std::int64_t old_size = file_size(sqd_.get());
  if (old_size < 0) return false;
  std::array<unsigned char, kBaseHeaderSize> old_raw{};
  const bool had_header = old_size >= kBaseHeaderSize;
  if (had_header && !read_exact(sqd_.get(), 0, old_raw)) return false;

  base_header fresh = fresh_base_header();
  if (keep_uid && had_header) {
    // Readers keep lastread pointers as UMSGIDs in the .sql; restarting at 1 would make every
    // new message look read. Carry the old base's uid on instead.
    const base_header old = decode_base_header(old_raw);
    if (old.len == kBaseHeaderSize && old.uid > fresh.uid &&
        old.uid != std::numeric_limits<std::uint32_t>::max()) {
      fresh.uid = old.uid;
    }
  }
  header_ = fresh;
  const auto raw = encode_base_header(fresh);
  if (!had_header) {
    // Nothing here reads as a base yet. The index is emptied first, so that the start of a
    // header is only ever found beside an empty index, where it is known for a creation cut
    // short; a header write that fails is taken back whole.
    if (!truncate_file(sqi_.get(), 0)) return false;
    if (!write_exact(sqd_.get(), 0, raw)) {
      (void)truncate_file(sqd_.get(), 0);
      return false;
    }
    disk_header_ = raw;
    return true;
  }
  // Header first: from then on the base reads as empty, whatever still follows it in the files.
  if (!overwrite(sqd_.get(), 0, raw, old_raw)) return false;
  disk_header_ = raw;
  return truncate_file(sqi_.get(), 0) && truncate_file(sqd_.get(), kBaseHeaderSize);
}

bool squish_base::refresh() {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::yield();
    std::array<unsigned char, kBaseHeaderSize> raw{};
    if (!read_exact(sqd_.get(), 0, raw)) continue;
    // Every change rewrites the header, so one unchanged since it was last taken (with no kill
    // pending) still describes the base that was checked then: the files' sizes need no new look.
    if (adopted_ && !header_.kill && raw == header_.raw) return true;
    if (adopt(raw)) return true;
  }
  return false;
}

bool squish_base::load(bool check_chain_ends) {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::yield();
    std::array<unsigned char, kBaseHeaderSize> raw{};
    if (read_exact(sqd_.get(), 0, raw) && adopt(raw) && (!check_chain_ends || chain_ends_sound())) {
      return true;
    }
  }
  return false;
}

// Takes `raw` as the base header once it agrees with the sizes of both files.
bool squish_base::adopt(const std::array<unsigned char, kBaseHeaderSize>& raw) {
  const std::int64_t sqd_size = file_size(sqd_.get());
  const std::int64_t sqi_size = file_size(sqi_.get());
  if (sqd_size < kBaseHeaderSize || sqi_size < 0) return false;
  base_header h = decode_base_header(raw);
  if (!header_sound(h, sqd_size, sqi_size)) return false;
  std::optional<std::uint32_t> hole;
  kill_place place;
  if (h.kill && header_.kill && !mended_.empty() && raw == header_.raw) {
    // Records rebuilt under this very header still hold: the block they belong to is the one
    // being written until the header names another, whatever part of it has landed by now.
    place.hole = *hole_;
    place.mended = std::move(mended_);
    hole = place.hole;
  } else if (h.kill) {
    switch (place_kill(h, place)) {
      case kill_found::stale:
        h.kill.reset();  // not this header's: read the base as it stands
        break;
      case kill_found::damaged:
        return false;
      case kill_found::placed:
        hole = place.hole;
        break;
    }
  }
  const bool overstated = !h.kill && index_move_cut_short(h);
  if (overstated) {
    // A kill by an earlier version of this library moved the index down but never wrote the
    // lowered count; its neighbours' links were written before the move, so the index alone now
    // tells the first message.
    std::array<unsigned char, kIndexRecordSize> first{};
    if (!read_exact(sqi_.get(), 0, first)) return false;
    h.num_msg -= 1;
    h.high_msg = h.num_msg;
    h.begin_frame = decode_index_record(first).ofs;
    if (!header_sound(h, sqd_size, sqi_size)) return false;
  }
  header_ = h;
  hole_ = hole;
  mended_ = std::move(place.mended);
  sqi_size_ = static_cast<std::uint64_t>(sqi_size);
  count_overstated_ = overstated;
  adopted_ = true;
  return true;
}

// UMSGIDs strictly ascend in the index, so the last two records naming the same frame and UMSGID
// can only be the trace of a kill cut short after it moved the records behind its victim down
// without recording itself first (as earlier versions of this library did): the last message is
// listed twice and the count is one too high.
bool squish_base::index_move_cut_short(const base_header& h) const {
  if (h.num_msg < 2) return false;
  std::array<unsigned char, 2 * kIndexRecordSize> raw{};
  if (!read_exact(sqi_.get(), std::uint64_t{h.num_msg - 2} * kIndexRecordSize, raw)) return false;
  const auto records = std::span<const unsigned char>(raw);
  const index_record before = decode_index_record(records.first<kIndexRecordSize>());
  const index_record last = decode_index_record(records.last<kIndexRecordSize>());
  return last.ofs != 0 && last.ofs == before.ofs && last.umsgid == before.umsgid;
}

bool squish_base::chain_ends_sound() const {
  // While a kill is pending its header still names the victim's chain ends; readers go by the
  // index, which the pending kill already describes.
  return header_.kill.has_value() || check_chain_ends(nullptr);
}

bool squish_base::check_chain_ends(std::vector<link_write>* repairs) const {
  const base_header& h = header_;
  const struct {
    std::uint32_t first_at, last_at;
    std::uint16_t type;
  } chains[] = {{h.begin_frame, h.last_frame, kFrameNormal},
                {h.free_frame, h.last_free_frame, kFrameFree}};
  for (const auto& c : chains) {
    if (c.first_at == 0) continue;  // the header checks pair it with last_at 0
    const auto first = read_frame(c.first_at, c.type);
    const auto last = read_frame(c.last_at, c.type);
    if (!first || !last || first->prev_frame != 0) return false;
    // The last frame's forward link is that of a frame being added by a change still under way
    // (or cut short): of a message at end_frame or beyond, of a freed frame anywhere, as the
    // header is written last. Message chains end at last_frame regardless.
    const bool appending = last->next_frame != 0;
    if (c.type == kFrameNormal && appending &&
        !names_unfinished_frame(last->next_frame, h.end_frame)) {
      return false;
    }
    if (repairs == nullptr) continue;
    if (c.type == kFrameNormal && appending) {
      repairs->push_back({c.last_at, kNextFrameAt, 0, last->next_frame});
    }
    if (last->prev_frame != 0) {
      const auto prev = read_frame(last->prev_frame, c.type);
      // 0, not some other frame: the trace of a change that wrote the header before this link,
      // not damage of another kind.
      if (prev && prev->next_frame == 0) {
        repairs->push_back({last->prev_frame, kNextFrameAt, c.last_at, 0});
      }
    }
  }
  return true;
}

std::optional<frame_header> squish_base::read_frame(const base_header& h, std::uint32_t ofs,
                                                    std::uint16_t type, links how) const {
  if (!in_range(ofs, h)) return std::nullopt;
  std::array<unsigned char, kFrameHeaderSize> raw{};
  if (!read_exact(sqd_.get(), ofs, raw)) return std::nullopt;
  const frame_header f = decode_frame_header(raw);
  if (!frame_sound(h, ofs, f, type, how)) return std::nullopt;
  return f;
}

bool squish_base::frame_sound(const base_header& h, std::uint32_t ofs, const frame_header& f,
                              std::uint16_t type, links how) const {
  if (!in_range(ofs, h)) return false;
  if (f.id != kFrameId || f.frame_type != type) return false;
  if (std::uint64_t{ofs} + h.sz_sqhdr + f.frame_length > h.end_frame) return false;
  if (type == kFrameNormal &&
      (std::uint64_t{kXmsgSize} + f.clen > f.msg_length || f.msg_length > f.frame_length)) {
    return false;
  }
  if (how == links::unchecked) return true;
  if (f.prev_frame != 0 && !in_range(f.prev_frame, h)) return false;
  if (f.next_frame != 0 && !names_unfinished_frame(f.next_frame, h.end_frame) &&
      !in_range(f.next_frame, h)) {
    return false;
  }
  return true;
}

std::optional<frame_header> squish_base::read_frame_extent(std::uint32_t ofs) const {
  if (!in_range(ofs, header_)) return std::nullopt;
  std::array<unsigned char, kFrameHeaderSize> raw{};
  if (!read_exact(sqd_.get(), ofs, raw)) return std::nullopt;
  const frame_header f = decode_frame_header(raw);
  if (f.id != kFrameId ||
      std::uint64_t{ofs} + header_.sz_sqhdr + f.frame_length > header_.end_frame) {
    return std::nullopt;
  }
  return f;
}

std::optional<index_record> squish_base::record_at(std::uint64_t position) const {
  std::array<unsigned char, kIndexRecordSize> raw{};
  if (!read_exact(sqi_.get(), position * kIndexRecordSize, raw)) return std::nullopt;
  return decode_index_record(raw);
}

std::optional<index_record> squish_base::read_index(std::uint32_t number) const {
  if (number < 1 || number > message_count()) return std::nullopt;
  std::uint64_t position = number - 1;
  if (hole_) {
    const std::uint64_t mended_from = *hole_ - mended_.size();
    if (position >= mended_from && position < *hole_) return mended_[position - mended_from];
    if (position >= *hole_) ++position;
  }
  return record_at(position);
}

std::optional<message_location> squish_base::locate(std::uint32_t number) const {
  const auto record = read_index(number);
  if (!record || record->ofs == 0) return std::nullopt;  // 0: a message being written
  const auto frame = read_frame(header_, record->ofs, kFrameNormal, reader_links());
  if (!frame) return std::nullopt;
  message_location where;
  where.ofs = record->ofs;
  where.data_at = std::uint64_t{record->ofs} + header_.sz_sqhdr;
  where.umsgid = record->umsgid;
  where.frame = *frame;
  where.ctrl_len = frame->clen;
  where.text_len = frame->msg_length - kXmsgSize - frame->clen;
  // The interface reports lengths as signed 32-bit numbers.
  if (where.ctrl_len > kMaxInt32 || where.text_len > kMaxInt32) return std::nullopt;
  return where;
}

bool squish_base::read_located(const message_location& where, std::span<unsigned char> out) const {
  if (out.size() < kFrameHeaderSize || !read_exact(sqd_.get(), where.ofs, out)) return false;
  std::array<unsigned char, kFrameHeaderSize> raw{};
  std::copy_n(out.begin(), kFrameHeaderSize, raw.begin());
  const frame_header frame = decode_frame_header(raw);
  return frame_sound(header_, where.ofs, frame, kFrameNormal, reader_links()) &&
         frame.frame_length == where.frame.frame_length &&
         frame.msg_length == where.frame.msg_length && frame.clen == where.frame.clen;
}

bool squish_base::still_there(const message_location& where) const {
  // Links change whenever a neighbour is added or killed; the message itself does not.
  const auto frame = read_frame(header_, where.ofs, kFrameNormal, reader_links());
  return frame && frame->frame_length == where.frame.frame_length &&
         frame->msg_length == where.frame.msg_length && frame->clen == where.frame.clen;
}

std::optional<std::uint32_t> squish_base::umsgid_at(std::uint32_t number) const {
  const auto record = read_index(number);
  if (!record) return std::nullopt;
  return record->umsgid;
}

std::optional<std::uint32_t> squish_base::first_number_after(std::uint32_t umsgid) const {
  std::uint32_t low = 1;
  std::uint32_t high = message_count() + 1;  // answer lies in [low, high]; high: none
  while (low < high) {
    const std::uint32_t mid = low + (high - low) / 2;
    const auto at = umsgid_at(mid);
    if (!at) return std::nullopt;
    if (*at > umsgid) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  if (low > message_count()) return std::nullopt;
  return low;
}

bool squish_base::read_bytes(std::uint64_t offset, std::span<unsigned char> out) const {
  return read_exact(sqd_.get(), offset, out);
}

bool squish_base::set_mark(const message_location& where, std::uint8_t mark) {
  // No lock: the mark is no part of the base's structure, and a frame that is still the message
  // takes it whatever else changes around it.
  if (!still_there(where)) return false;
  const std::array<unsigned char, 1> byte{mark};
  return write_exact(sqd_.get(), std::uint64_t{where.ofs} + kFrameMarkAt, byte);
}

}  // namespace msgapi32
