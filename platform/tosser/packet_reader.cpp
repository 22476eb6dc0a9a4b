/*
 * Reads a packet file front to back through one buffer and hands out its messages one at a time.
 * open() must succeed first: it accepts only a regular file and parses the packet header, after
 * which next() is called until it reports the end or damage. Both draw on read() and
 * read_string(), which share the buffer position and refill it through fill(), so a field may
 * straddle two blocks. Damage ends the reading for good, while a faulty end of the packet only
 * adds a warning.
 */
#include "packet_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "coding.h"
#include "inbound_entry.h"

namespace tosser {

namespace pkt {
const char* kind_name(packet_kind kind) {
  switch (kind) {
    case packet_kind::type2:
      return "2";
    case packet_kind::type2plus:
      return "2+";
    case packet_kind::type22:
      return "2.2";
  }
  return "?";
}
}  // namespace pkt

namespace {
constexpr std::size_t buffer_size = 64 * 1024;

std::uint16_t u16(const unsigned char* b, std::size_t off) {
  return coding::decode_fixed16(b + off);
}

// A value that fills the field has no NUL, so the scan stops at `size`: an eight-character
// password is returned whole.
std::string padded_text(const unsigned char* b, std::size_t size) {
  std::size_t n = 0;
  while (n < size && b[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(b), n);
}
}  // namespace

// `b` must hold all pkt::header_size bytes; nothing here checks the length.
std::optional<packet_header> parse_packet_header(const unsigned char* b, std::string& what) {
  if (u16(b, pkt::packet_type) != 2) {
    what = "not a type 2 packet (type word " + std::to_string(u16(b, pkt::packet_type)) + ")";
    return std::nullopt;
  }
  packet_header h;
  h.orig.node = u16(b, pkt::orig_node);
  h.dest.node = u16(b, pkt::dest_node);
  h.orig.net = u16(b, pkt::orig_net);
  h.dest.net = u16(b, pkt::dest_net);
  h.orig.zone = u16(b, pkt::q_orig_zone);
  h.dest.zone = u16(b, pkt::q_dest_zone);
  h.password = padded_text(b + pkt::password, pkt::password_size);

  // 2.2 first: its domain names occupy the bytes that 2+ uses for the capability word.
  if (u16(b, pkt::baud) == 2) {
    h.kind = pkt::packet_kind::type22;
    h.orig.point = u16(b, pkt::year);
    h.dest.point = u16(b, pkt::month);
    return h;
  }
  const std::uint16_t cw = u16(b, pkt::capability);
  const std::uint16_t copy = u16(b, pkt::cw_copy);
  const auto swapped = static_cast<std::uint16_t>((copy >> 8) | (copy << 8));
  // Both words being zero also match, so bit 0 must be set as well. A capability of 0x0001 with a
  // copy of 0x0100 passes; an old header with zeros in both places does not.
  if (cw == swapped && (cw & 1) != 0) {
    h.kind = pkt::packet_kind::type2plus;
    // A zero zone here leaves the one already read from the q_ fields.
    if (u16(b, pkt::orig_zone) != 0) h.orig.zone = u16(b, pkt::orig_zone);
    if (u16(b, pkt::dest_zone) != 0) h.dest.zone = u16(b, pkt::dest_zone);
    h.orig.point = u16(b, pkt::orig_point);
    h.dest.point = u16(b, pkt::dest_point);
    // A point sending with origNet -1 keeps its real net in the aux field.
    if (h.orig.net == 0xFFFF && h.orig.point != 0) h.orig.net = u16(b, pkt::aux_net);
  }
  return h;
}

bool packet_reader::open(const std::string& path) {
  not_regular_ = nullptr;
  // Opened without waiting, so that a FIFO put in place of a packet cannot hold the run; only a
  // regular file is read, and then in the ordinary blocking way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error_ = {0, std::strerror(errno)};
    return false;
  }
  // For failures before the stream exists: from fdopen() on, the stream owns the descriptor and
  // closing it here would close it twice. The reason text is built before close() can change
  // errno.
  const auto refuse = [&](std::string why) {
    ::close(fd);
    error_ = {0, std::move(why)};
    return false;
  };
  // Asks about the open descriptor rather than the path, so the file checked is the file read,
  // even if the name is given to another meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) {
    not_regular_ = file_type_name(st.st_mode);
    return refuse(std::string("it is ") + not_regular_);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return refuse(std::strerror(errno));
  }
  file_.reset(::fdopen(fd, "rb"));
  if (!file_) return refuse(std::strerror(errno));
  buffer_.resize(buffer_size);
  unsigned char head[pkt::header_size];
  // The header goes through the same buffer as the messages, so next() carries on right behind it.
  const std::size_t got = read(head, sizeof head);
  if (got < sizeof head) {
    error_ = {0, "too short for a packet header (" + std::to_string(got) + " bytes)"};
    return false;
  }
  std::string what;
  auto parsed = parse_packet_header(head, what);
  if (!parsed) {
    error_ = {pkt::packet_type, what};
    return false;
  }
  header_ = *parsed;
  return true;
}

// Call only when the buffer is used up: its content is overwritten. Adding the old length to base_
// first keeps base_ + pos_ equal to the number of bytes consumed from the file.
bool packet_reader::fill() {
  base_ += len_;
  pos_ = 0;
  len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
  return len_ > 0;
}

// Returns fewer than `n` bytes only when no more can be had, so callers detect truncation by
// comparing the count.
std::size_t packet_reader::read(unsigned char* dst, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (pos_ == len_ && !fill()) break;
    const std::size_t take = std::min(n - done, len_ - pos_);
    std::memcpy(dst + done, buffer_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  return done;
}

// `limit` excludes the NUL. With 35, a name of 35 characters and its NUL is accepted and one of 36
// is too long.
packet_reader::string_result packet_reader::read_string(std::string& out, std::size_t limit) {
  out.clear();
  for (;;) {
    if (pos_ == len_ && !fill()) return string_result::eof;
    const unsigned char* start = buffer_.data() + pos_;
    const std::size_t avail = len_ - pos_;
    const void* nul = std::memchr(start, 0, avail);
    const std::size_t take =
        nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - start) : avail;
    // Checked before appending, so a file without NULs cannot make `out` grow past the limit.
    if (out.size() + take > limit) return string_result::too_long;
    out.append(reinterpret_cast<const char*>(start), take);
    pos_ += take;
    if (nul) {
      ++pos_;  // the NUL
      return string_result::ok;
    }
  }
}

// A packed message carries no length, so the start of the next one cannot be found after damage;
// finished_ makes later calls of next() return the end.
packet_reader::step packet_reader::damaged(std::uint64_t offset, std::string what) {
  error_ = {offset, std::move(what)};
  finished_ = true;
  return step::damaged;
}

packet_reader::step packet_reader::next(packed_message& out) {
  if (finished_) return step::end;
  const std::uint64_t start = offset();
  unsigned char fixed[pkt::msg_fixed_size];
  std::size_t got = read(fixed, 2);
  // A lone zero byte is taken as half of the end mark and only warned about below; any other lone
  // byte must be the start of a cut-off message.
  if (got == 1 && fixed[0] != 0) return damaged(start, "message type word truncated");
  if (got < 2) {
    finished_ = true;
    warnings_.push_back({start, got == 0 ? "the end-of-packet mark is missing"
                                         : "the end-of-packet mark is cut short"});
    return step::end;
  }
  const std::uint16_t type = coding::decode_fixed16(fixed);
  if (type == 0) {
    finished_ = true;
    // Reads on to the end merely to count what follows the mark; the warning points just behind
    // its two bytes.
    std::uint64_t extra = 0;
    unsigned char scratch[512];
    while (std::size_t n = read(scratch, sizeof scratch)) extra += n;
    if (extra > 0) {
      warnings_.push_back(
          {start + 2, std::to_string(extra) + " bytes after the end-of-packet mark ignored"});
    }
    return step::end;
  }
  if (type != 2) return damaged(start, "message type word is " + std::to_string(type) + ", not 2");
  got = read(fixed + 2, pkt::msg_fixed_size - 2);
  if (got < pkt::msg_fixed_size - 2) return damaged(start, "message header truncated");

  // Zone and point are set to 0 because the fixed part has neither. From here on `out` is being
  // overwritten, so after damage it may hold parts of two messages.
  out.offset = start;
  out.orig = {0, coding::decode_fixed16(fixed + pkt::msg_orig_net),
              coding::decode_fixed16(fixed + pkt::msg_orig_node), 0};
  out.dest = {0, coding::decode_fixed16(fixed + pkt::msg_dest_net),
              coding::decode_fixed16(fixed + pkt::msg_dest_node), 0};
  out.attr = coding::decode_fixed16(fixed + pkt::msg_attr);
  out.cost = coding::decode_fixed16(fixed + pkt::msg_cost);
  std::memcpy(out.date, fixed + pkt::msg_date, pkt::date_size);

  struct field {
    std::string* value;
    std::size_t max;
    const char* name;
  };
  // The order is that of the strings in the file and must not change. Each maximum includes the
  // NUL, which is why the text limit gets one more.
  const field fields[] = {{&out.to, pkt::to_max, "to-name"},
                          {&out.from, pkt::from_max, "from-name"},
                          {&out.subject, pkt::subj_max, "subject"},
                          {&out.text, max_text_bytes + 1, "text"}};
  for (const field& f : fields) {
    // Damage in a string is reported where that string begins, not where the message does.
    const std::uint64_t at = offset();
    switch (read_string(*f.value, f.max - 1)) {
      case string_result::ok:
        break;
      case string_result::eof:
        return damaged(at, std::string("message ") + f.name + " runs to the end of the file");
      case string_result::too_long:
        return damaged(at, std::string("message ") + f.name + " has no NUL within " +
                               std::to_string(f.max) + " bytes");
    }
  }
  return step::message;
}

}  // namespace tosser
