#include "squish_base.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "coding.h"

namespace msgapi32 {

namespace {

constexpr std::uint32_t kMaxInt32 = static_cast<std::uint32_t>(std::numeric_limits<int32_t>::max());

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

  // A zero-length .sqd is a base whose creation never got as far as its header.
  const auto unborn = [&base] { return file_size(base.sqd_.get()) == 0; };
  if (mode == open_mode::create || (mode == open_mode::open_or_create && unborn())) {
    area_lock lock(base.sqd_.get());
    if (!lock.held()) return std::nullopt;
    if (mode == open_mode::create || unborn()) {
      if (!base.create_empty(exists(path + ".sql"))) return std::nullopt;
    }
  }
  if (!base.refresh() || !base.chain_ends_sound()) return std::nullopt;
  return base;
}

bool squish_base::create_empty(bool keep_uid) {
  base_header fresh = fresh_base_header();
  if (keep_uid) {
    // Readers keep lastread pointers as UMSGIDs in the .sql; restarting at 1 would make every
    // new message look read. Carry the old base's uid on instead.
    std::array<unsigned char, kBaseHeaderSize> raw{};
    if (read_exact(sqd_.get(), 0, raw)) {
      const base_header old = decode_base_header(raw);
      if (old.len == kBaseHeaderSize && old.uid > fresh.uid &&
          old.uid != std::numeric_limits<std::uint32_t>::max()) {
        fresh.uid = old.uid;
      }
    }
  }
  header_ = fresh;
  // Header first: from then on the base reads as empty, whatever still follows it in the files.
  return write_header() && truncate_file(sqd_.get(), kBaseHeaderSize) &&
         truncate_file(sqi_.get(), 0);
}

bool squish_base::refresh() {
  std::array<unsigned char, kBaseHeaderSize> raw{};
  return read_exact(sqd_.get(), 0, raw) && adopt(raw);
}

// Takes `raw` as the base header once it agrees with the sizes of both files.
bool squish_base::adopt(const std::array<unsigned char, kBaseHeaderSize>& raw) {
  const std::int64_t sqd_size = file_size(sqd_.get());
  const std::int64_t sqi_size = file_size(sqi_.get());
  if (sqd_size < kBaseHeaderSize || sqi_size < 0) return false;
  base_header h = decode_base_header(raw);
  if (!header_sound(h, sqd_size, sqi_size)) return false;
  const bool overstated = index_move_cut_short(h);
  if (overstated) {
    // A kill moved the index down but never wrote the lowered count; its neighbours' links were
    // written before the move, so the index alone now tells the first message.
    std::array<unsigned char, kIndexRecordSize> first{};
    if (!read_exact(sqi_.get(), 0, first)) return false;
    h.num_msg -= 1;
    h.high_msg = h.num_msg;
    h.begin_frame = decode_index_record(first).ofs;
    if (!header_sound(h, sqd_size, sqi_size)) return false;
  }
  header_ = h;
  sqi_size_ = static_cast<std::uint64_t>(sqi_size);
  count_overstated_ = overstated;
  return true;
}

// UMSGIDs strictly ascend in the index, so the last two records naming the same frame and UMSGID
// can only be the trace of a kill cut short while it moved the records behind its victim down:
// the last message is listed twice and the count is one too high.
bool squish_base::index_move_cut_short(const base_header& h) const {
  if (h.num_msg < 2) return false;
  std::array<unsigned char, 2 * kIndexRecordSize> raw{};
  if (!read_exact(sqi_.get(), std::uint64_t{h.num_msg - 2} * kIndexRecordSize, raw)) return false;
  const auto records = std::span<const unsigned char>(raw);
  const index_record before = decode_index_record(records.first<kIndexRecordSize>());
  const index_record last = decode_index_record(records.last<kIndexRecordSize>());
  return last.ofs != 0 && last.ofs == before.ofs && last.umsgid == before.umsgid;
}

bool squish_base::chain_ends_sound() const { return check_chain_ends(nullptr); }

bool squish_base::check_chain_ends(std::vector<std::array<std::uint32_t, 2>>* unlinked) const {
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
    if (!first || !last || first->prev_frame != 0 || last->next_frame != 0) return false;
    if (unlinked != nullptr && last->prev_frame != 0) {
      const auto prev = read_frame(last->prev_frame, c.type);
      // 0, not some other frame: the trace of a change cut short, not damage of another kind.
      if (prev && prev->next_frame == 0) unlinked->push_back({last->prev_frame, c.last_at});
    }
  }
  return true;
}

std::optional<frame_header> squish_base::read_frame(std::uint32_t ofs, std::uint16_t type) const {
  const base_header& h = header_;
  if (!in_range(ofs, h)) return std::nullopt;
  std::array<unsigned char, kFrameHeaderSize> raw{};
  if (!read_exact(sqd_.get(), ofs, raw)) return std::nullopt;
  const frame_header f = decode_frame_header(raw);
  if (f.id != kFrameId || f.frame_type != type) return std::nullopt;
  if (std::uint64_t{ofs} + h.sz_sqhdr + f.frame_length > h.end_frame) return std::nullopt;
  if (type == kFrameNormal &&
      (std::uint64_t{kXmsgSize} + f.clen > f.msg_length || f.msg_length > f.frame_length)) {
    return std::nullopt;
  }
  for (std::uint32_t link : {f.next_frame, f.prev_frame}) {
    if (link != 0 && !in_range(link, h)) return std::nullopt;
  }
  return f;
}

std::optional<index_record> squish_base::read_index(std::uint32_t number) const {
  if (number < 1 || number > header_.num_msg) return std::nullopt;
  std::array<unsigned char, kIndexRecordSize> raw{};
  if (!read_exact(sqi_.get(), std::uint64_t{number - 1} * kIndexRecordSize, raw)) {
    return std::nullopt;
  }
  return decode_index_record(raw);
}

std::optional<message_location> squish_base::locate(std::uint32_t number) const {
  const auto record = read_index(number);
  if (!record || record->ofs == 0) return std::nullopt;  // 0: a message being written
  const auto frame = read_frame(record->ofs, kFrameNormal);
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

bool squish_base::still_there(const message_location& where) const {
  // Links change whenever a neighbour is added or killed; the message itself does not.
  const auto frame = read_frame(where.ofs, kFrameNormal);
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
  std::uint32_t high = header_.num_msg + 1;  // answer lies in [low, high]; high: none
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
  if (low > header_.num_msg) return std::nullopt;
  return low;
}

bool squish_base::read_bytes(std::uint64_t offset, std::span<unsigned char> out) const {
  return read_exact(sqd_.get(), offset, out);
}

bool squish_base::begin_change() {
  std::array<unsigned char, kBaseHeaderSize> raw{};
  if (!read_exact(sqd_.get(), 0, raw)) return false;
  // Every completed change rewrites the header (a new uid, a new count), so a header unchanged
  // since our own last change means nobody else has completed one: what we checked still holds.
  if (settled_ && raw == settled_header_) {
    settled_ = false;
    header_ = decode_base_header(raw);
    return true;
  }
  settled_ = false;
  // Another process may have changed the base since we last looked; and a frame header of
  // another size means a format version we do not know how to write.
  if (!adopt(raw) || header_.sz_sqhdr != kFrameHeaderSize) return false;
  // The count a kill cut short left one too high is lowered on disk before anything else; the
  // header goes first, as a longer index under a lower count still opens.
  if (count_overstated_ && (!write_header() || !trim_index())) return false;
  return chain_ends_mended();
}

// A change cut short before its last write leaves the chain's new last frame named by the base
// header and linked back to its predecessor, but the predecessor's forward link still 0. Readers
// that follow the links would stop short of it (and of everything appended later), so the next
// change writes that link first.
bool squish_base::chain_ends_mended() {
  std::vector<std::array<std::uint32_t, 2>> unlinked;  // {predecessor, last frame}
  if (!check_chain_ends(&unlinked)) return false;
  for (const auto& [prev, last] : unlinked) {
    if (!write_link(prev, kNextFrameAt, last)) return false;
  }
  return true;
}

void squish_base::settle() {
  settled_header_ = encode_base_header(header_);
  settled_ = true;
}

bool squish_base::write_header() { return write_exact(sqd_.get(), 0, encode_base_header(header_)); }

bool squish_base::write_link(std::uint32_t frame_ofs, std::uint32_t field_at, std::uint32_t value) {
  std::array<unsigned char, 4> raw{};
  coding::encode_fixed32(raw.data(), value);
  return write_exact(sqd_.get(), std::uint64_t{frame_ofs} + field_at, raw);
}

bool squish_base::trim_index() {
  const std::uint64_t wanted = std::uint64_t{header_.num_msg} * kIndexRecordSize;
  if (sqi_size_ == wanted) return true;
  if (!truncate_file(sqi_.get(), wanted)) return false;
  sqi_size_ = wanted;
  return true;
}

}  // namespace msgapi32
