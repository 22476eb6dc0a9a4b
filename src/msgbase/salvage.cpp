#include "msgbase/salvage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

#include "coding.h"
#include "msgbase/sqd_layout.h"

namespace kelvor::msgbase {
namespace {

using coding::decode_fixed16;
using coding::decode_fixed32;

// sqd::frame_id as it stands in the file.
constexpr unsigned char frame_id_bytes[] = {0x53, 0x44, 0xAE, 0xAF};
constexpr std::string_view destination_mark = "\x01ORGAREA: ";
constexpr std::uint64_t longest_interface_length = std::numeric_limits<std::int32_t>::max();

struct frame {
  std::uint32_t id = 0;
  std::uint32_t next_frame = 0;
  std::uint32_t prev_frame = 0;
  std::uint32_t frame_length = 0;
  std::uint32_t msg_length = 0;
  std::uint32_t clen = 0;
  std::uint16_t frame_type = 0;
};

// The frame header at `at`, when all of it lies inside the file.
std::optional<frame> frame_at(std::span<const unsigned char> sqd, std::uint64_t at) {
  if (at > sqd.size() || sqd.size() - at < sqd::frame_header_size) return std::nullopt;
  const unsigned char* p = sqd.data() + at;
  frame f;
  f.id = decode_fixed32(p + sqd::id_at);
  f.next_frame = decode_fixed32(p + sqd::next_frame_at);
  f.prev_frame = decode_fixed32(p + sqd::prev_frame_at);
  f.frame_length = decode_fixed32(p + sqd::frame_length_at);
  f.msg_length = decode_fixed32(p + sqd::msg_length_at);
  f.clen = decode_fixed32(p + sqd::clen_at);
  f.frame_type = decode_fixed16(p + sqd::frame_type_at);
  return f;
}

bool id_at(std::span<const unsigned char> sqd, std::uint64_t at) {
  return at <= sqd.size() && sqd.size() - at >= sizeof frame_id_bytes &&
         std::memcmp(sqd.data() + at, frame_id_bytes, sizeof frame_id_bytes) == 0;
}

// Where the next frame id at or behind `from` starts; the end of the file when there is none.
std::uint64_t next_id_from(std::span<const unsigned char> sqd, std::uint64_t from) {
  if (from >= sqd.size()) return sqd.size();
  const auto found = std::search(sqd.begin() + static_cast<std::ptrdiff_t>(from), sqd.end(),
                                 std::begin(frame_id_bytes), std::end(frame_id_bytes));
  return static_cast<std::uint64_t>(found - sqd.begin());
}

// The frame's lengths divide its reserved bytes into message header, control information and
// text.
bool lengths_sound(const frame& f) {
  return std::uint64_t{sqd::message_header_size} + f.clen <= f.msg_length &&
         f.msg_length <= f.frame_length;
}

// A message frame whose message lies whole inside the file, in lengths the interface can pass.
bool message_whole(std::span<const unsigned char> sqd, const frame& f, std::uint64_t at) {
  return f.frame_type == sqd::frame_message && lengths_sound(f) &&
         f.msg_length <= longest_interface_length &&
         sqd.size() - at - sqd::frame_header_size >= f.msg_length;
}

// What the staging writer puts in front of every copy, and the flush reads back: without it the
// message is no copy of ours, and delivering it would let its bytes choose the destination.
bool sound_destination(std::string_view ctrl) {
  if (!ctrl.starts_with(destination_mark)) return false;
  const std::string_view rest = ctrl.substr(destination_mark.size());
  const std::size_t blank = rest.find(' ');
  if (blank == 0 || blank == std::string_view::npos) return false;
  return std::none_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(blank), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

net_addr decode_address(const unsigned char* p) {
  return net_addr{decode_fixed16(p), decode_fixed16(p + 2), decode_fixed16(p + 4),
                  decode_fixed16(p + 6)};
}

msg_stamp decode_stamp(const unsigned char* p) {
  return msg_stamp{decode_fixed16(p), decode_fixed16(p + 2)};
}

// Field by field at the offsets the interface pins for the record.
msg_header decode_message_header(const unsigned char* p) {
  msg_header h{};
  h.attr = decode_fixed32(p + offsetof(msg_header, attr));
  std::memcpy(h.from, p + offsetof(msg_header, from), sizeof h.from);
  std::memcpy(h.to, p + offsetof(msg_header, to), sizeof h.to);
  std::memcpy(h.subj, p + offsetof(msg_header, subj), sizeof h.subj);
  h.orig = decode_address(p + offsetof(msg_header, orig));
  h.dest = decode_address(p + offsetof(msg_header, dest));
  h.date_written = decode_stamp(p + offsetof(msg_header, date_written));
  h.date_arrived = decode_stamp(p + offsetof(msg_header, date_arrived));
  h.utc_ofs = static_cast<std::int16_t>(decode_fixed16(p + offsetof(msg_header, utc_ofs)));
  h.replyto = decode_fixed32(p + offsetof(msg_header, replyto));
  // std::size would bind a reference to a member of the packed record.
  for (std::size_t i = 0; i < sizeof h.replies / sizeof h.replies[0]; ++i) {
    h.replies[i] = decode_fixed32(p + offsetof(msg_header, replies) + 4 * i);
  }
  h.umsgid = decode_fixed32(p + offsetof(msg_header, umsgid));
  std::memcpy(h.ftsc_date, p + offsetof(msg_header, ftsc_date), sizeof h.ftsc_date);
  return h;
}

std::string_view bytes_at(std::span<const unsigned char> sqd, std::uint64_t at, std::uint64_t n) {
  return {reinterpret_cast<const char*>(sqd.data() + at), static_cast<std::size_t>(n)};
}

// The number of frames in the chain from `first` to `last`, all of `type` and linked both ways
// inside [256, end_frame); nothing when the chain is unsound. A chain that goes round in a
// circle is unsound too: the frame it comes back to names another frame (or none) behind it.
std::optional<std::uint64_t> chain_length(std::span<const unsigned char> sqd, std::uint32_t first,
                                          std::uint32_t last, std::uint16_t type,
                                          std::uint32_t end_frame) {
  std::uint64_t count = 0;
  std::uint32_t prev = 0;
  for (std::uint32_t at = first; at != 0; ++count) {
    if (at < sqd::base_header_size || std::uint64_t{at} + sqd::frame_header_size > end_frame) {
      return std::nullopt;
    }
    const auto f = frame_at(sqd, at);
    if (!f || f->id != sqd::frame_id || f->frame_type != type || f->prev_frame != prev ||
        std::uint64_t{at} + sqd::frame_header_size + f->frame_length > end_frame ||
        (type == sqd::frame_message && !lengths_sound(*f))) {
      return std::nullopt;
    }
    prev = at;
    at = f->next_frame;
  }
  if (prev != last) return std::nullopt;
  return count;
}

}  // namespace

std::vector<salvaged_copy> salvage_copies(std::span<const unsigned char> sqd) {
  std::vector<salvaged_copy> copies;
  std::uint64_t at = sqd::base_header_size;
  while (const auto f = frame_at(sqd, at)) {
    if (f->id != sqd::frame_id) {
      at = next_id_from(sqd, at + 1);
      continue;
    }
    const bool whole = message_whole(sqd, *f, at);
    if (whole) {
      const std::uint64_t header_at = at + sqd::frame_header_size;
      const std::uint64_t ctrl_at = header_at + sqd::message_header_size;
      const std::string_view ctrl = bytes_at(sqd, ctrl_at, f->clen);
      if (sound_destination(ctrl)) {
        copies.push_back(salvaged_copy{
            at, sqd[at + sqd::frame_mark_at], decode_message_header(sqd.data() + header_at), ctrl,
            bytes_at(sqd, ctrl_at + f->clen, f->msg_length - sqd::message_header_size - f->clen)});
      }
    }
    // The next frame starts behind this one's reserved bytes; when no frame starts there, this
    // frame's length is damaged, and the walk looks for the next frame id behind what is known
    // to be its message.
    const std::uint64_t next = at + sqd::frame_header_size + f->frame_length;
    if (next == sqd.size() || id_at(sqd, next)) {
      at = next;
    } else {
      at = next_id_from(sqd, at + sqd::frame_header_size + (whole ? f->msg_length : 0));
    }
  }
  return copies;
}

bool holds_a_frame(std::span<const unsigned char> sqd) {
  return next_id_from(sqd, sqd::base_header_size) < sqd.size();
}

area_damage diagnose_damage(std::span<const unsigned char> sqd, std::int64_t index_size) {
  if (sqd.size() < sqd::base_header_size) return area_damage::data_cut_short;
  const unsigned char* h = sqd.data();
  if (decode_fixed16(h + sqd::len_at) != sqd::base_header_size ||
      decode_fixed16(h + sqd::sz_sqhdr_at) != sqd::frame_header_size) {
    return area_damage::header_damaged;
  }
  const std::uint32_t end_frame = decode_fixed32(h + sqd::end_frame_at);
  if (end_frame > sqd.size()) return area_damage::data_cut_short;
  if (end_frame < sqd::base_header_size) return area_damage::header_damaged;
  const std::uint32_t num_msg = decode_fixed32(h + sqd::num_msg_at);
  if (num_msg != decode_fixed32(h + sqd::high_msg_at)) return area_damage::count_mismatch;
  const auto messages =
      chain_length(sqd, decode_fixed32(h + sqd::begin_frame_at),
                   decode_fixed32(h + sqd::last_frame_at), sqd::frame_message, end_frame);
  if (!messages) return area_damage::chain_broken;
  if (*messages != num_msg) return area_damage::count_mismatch;
  if (!chain_length(sqd, decode_fixed32(h + sqd::free_frame_at),
                    decode_fixed32(h + sqd::last_free_frame_at), sqd::frame_free, end_frame)) {
    return area_damage::chain_broken;
  }
  if (index_size < 0) return area_damage::index_missing;
  if (static_cast<std::uint64_t>(index_size) < std::uint64_t{num_msg} * sqd::index_record_size) {
    return area_damage::index_cut_short;
  }
  return area_damage::unknown;
}

}  // namespace kelvor::msgbase
