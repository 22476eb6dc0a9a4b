/*
 * Reads both files of an area whole into memory, then checks them in two steps: load takes the
 * base header, walk the two chains and the index. Either step returns an empty string on success,
 * else a text for the first mismatch met. walk may run only after load has succeeded, since it
 * relies on the end offset that load held against the file size. walk also fills the chain from
 * which read_squish_area cuts the messages without further bounds checks.
 */
#include "support/squish_check.h"

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "coding.h"

namespace testing_support {
namespace {

using coding::decode_fixed16;
using coding::decode_fixed32;

constexpr std::uint32_t frame_id = 0xAFAE4453u;
constexpr std::size_t base_header_size = 256, frame_header_size = 28, xmsg_size = 238;
constexpr std::size_t index_record_size = 12;

bool read_whole(const std::string& name, std::string& out) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// No bounds check: the caller must know that four bytes exist at this offset.
std::uint32_t u32(const std::string& bytes, std::size_t at) {
  return decode_fixed32(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}
std::uint16_t u16(const std::string& bytes, std::size_t at) {
  return decode_fixed16(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

// Only ASCII capitals are folded, so "AB" and "ab" both give (0x61 << 4) + 0x62 = 0x672. Bits
// reaching the top nibble are also ORed into bits 4 to 7 before the next shift drops them. Bit 31
// carries no hash: it is set from attribute bit 0x0004, making 0x80000672 here.
std::uint32_t to_hash(const std::string& to, std::uint32_t attr) {
  std::uint32_t h = 0;
  for (unsigned char c : to) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 0x20);
    h = (h << 4) + c;
    const std::uint32_t t = h & 0xF0000000u;
    if (t != 0) h = h | (t >> 24) | t;
  }
  h &= 0x7FFFFFFFu;
  if ((attr & 0x0004u) != 0) h |= 0x80000000u;
  return h;
}

std::string field(const std::string& bytes, std::size_t at, std::size_t width) {
  const std::string raw = bytes.substr(at, width);
  // A field filled to its width has no NUL; find then gives npos and the full width is kept.
  return raw.substr(0, raw.find('\0'));
}

struct frame {
  std::uint32_t next, prev, frame_length, msg_length, clen;
  std::uint16_t type;
};

// The frame members are offsets from the start of sqd, 0 meaning no frame. Entry n of chain
// belongs to index record n.
struct area_bytes {
  std::string sqd, sqi;
  std::uint32_t num_msg = 0, begin = 0, last = 0, free_first = 0, free_last = 0, end = 0;
  std::vector<std::uint32_t> chain;  // message frames in chain order
};

std::string load(const std::string& base, area_bytes& a) {
  const bool has_sqd = read_whole(base + ".sqd", a.sqd);
  const bool has_sqi = read_whole(base + ".sqi", a.sqi);
  // Success with sqd left empty tells the callers that there is no area to walk.
  if (!has_sqd && !has_sqi) return "";
  if (!has_sqd || !has_sqi) return "one of .sqd and .sqi is missing";
  if (a.sqd.size() < base_header_size) return ".sqd shorter than its header";
  if (u16(a.sqd, 0) != base_header_size) return "header size is not 256";
  if (u16(a.sqd, 130) != frame_header_size) return "frame header size is not 28";
  a.num_msg = u32(a.sqd, 4);
  if (u32(a.sqd, 8) != a.num_msg) return "high_msg differs from num_msg";
  a.begin = u32(a.sqd, 104);
  a.last = u32(a.sqd, 108);
  a.free_first = u32(a.sqd, 112);
  a.free_last = u32(a.sqd, 116);
  a.end = u32(a.sqd, 120);
  // The file may be longer than end; later frame checks are bounded by end, not by the file size.
  if (a.end < base_header_size || a.end > a.sqd.size()) return "end_frame outside the file";
  if ((a.begin == 0) != (a.num_msg == 0) || (a.last == 0) != (a.num_msg == 0)) {
    return "begin/last frame do not agree with the count";
  }
  if ((a.free_first == 0) != (a.free_last == 0)) return "free chain ends disagree";
  return "";
}

std::string read_frame(const area_bytes& a, std::uint32_t at, frame& f) {
  // Summed in 64 bits, as in 32 an offset of 0xFFFFFFF0 plus 28 would wrap to 12 and pass.
  if (at < base_header_size || std::uint64_t{at} + frame_header_size > a.end) {
    return "frame offset " + std::to_string(at) + " outside the data";
  }
  if (u32(a.sqd, at) != frame_id) return "bad frame id at " + std::to_string(at);
  f = frame{u32(a.sqd, at + 4),  u32(a.sqd, at + 8),  u32(a.sqd, at + 12),
            u32(a.sqd, at + 16), u32(a.sqd, at + 20), u16(a.sqd, at + 24)};
  if (std::uint64_t{at} + frame_header_size + f.frame_length > a.end) {
    return "frame at " + std::to_string(at) + " runs past end_frame";
  }
  return "";
}

std::string walk(area_bytes& a) {
  // Shared by both chains, so a frame that is linked in both is found too.
  std::set<std::uint32_t> seen;
  std::uint32_t prev = 0;
  std::uint32_t at = a.begin;
  // The header's count limits this loop, so it ends whatever the links say; a link of 0 met too
  // early fails in read_frame.
  for (std::uint32_t n = 0; n < a.num_msg; ++n) {
    frame f{};
    if (std::string e = read_frame(a, at, f); !e.empty()) return "message chain: " + e;
    if (f.type != 0) return "message frame of type " + std::to_string(f.type);
    if (f.prev != prev) return "message chain: wrong backward link at " + std::to_string(at);
    // A message holds its 238-byte header, clen bytes of control information and the text: with
    // clen 20 it needs at least 258. The frame may be larger than its message.
    if (f.msg_length < xmsg_size + f.clen || f.msg_length > f.frame_length) {
      return "message lengths do not fit at " + std::to_string(at);
    }
    if (!seen.insert(at).second) return "message chain loops";
    a.chain.push_back(at);
    prev = at;
    if (n + 1 == a.num_msg) {
      if (at != a.last) return "message chain does not end at last_frame";
      // 0, or a frame being appended beyond the data's end.
      if (f.next != 0 && f.next < a.end) return "last message frame links onwards";
    }
    at = f.next;
  }
  std::uint32_t free_at = a.free_first;
  for (std::size_t steps = 0; free_at != 0; ++steps) {
    frame f{};
    if (std::string e = read_frame(a, free_at, f); !e.empty()) return "free chain: " + e;
    if (f.type != 1) return "free frame of type " + std::to_string(f.type);
    if (!seen.insert(free_at).second) return "a frame in both chains, or a free chain loop";
    // The forward link of the last free frame is not followed or checked.
    if (free_at == a.free_last) break;
    if (steps > a.sqd.size() / frame_header_size) return "free chain loops";
    free_at = f.next;
  }
  // Reached with 0 when the links run out before free_last; with no free chain both are 0 and
  // agree.
  if (free_at != a.free_last) return "free chain does not end at last_free_frame";
  // Three messages need at least 36 bytes; whole records beyond the count are accepted and not
  // looked at.
  if (a.sqi.size() % index_record_size != 0 || a.sqi.size() < a.num_msg * index_record_size) {
    return ".sqi size does not fit the count";
  }
  std::uint32_t previous_uid = 0;
  for (std::uint32_t n = 0; n < a.num_msg; ++n) {
    const std::size_t r = n * index_record_size;
    if (u32(a.sqi, r) != a.chain[n])
      return "index record " + std::to_string(n + 1) + " is off the chain";
    const std::uint32_t uid = u32(a.sqi, r + 4);
    if (uid == 0 || uid == 0xFFFFFFFFu || uid <= previous_uid) return "UMSGIDs do not ascend";
    previous_uid = uid;
    const std::size_t x = a.chain[n] + frame_header_size;
    const std::uint32_t attr = u32(a.sqd, x);
    // The recipient is hashed from the message itself, whose header the length checks above have
    // placed inside the data.
    if (u32(a.sqi, r + 8) != to_hash(field(a.sqd, x + 40, 36), attr)) {
      return "index hash of message " + std::to_string(n + 1) + " is wrong";
    }
  }
  // In an empty area previous_uid is still 0, so the header's uid must be at least 1.
  if (previous_uid >= u32(a.sqd, 20)) return "uid is not above every UMSGID";
  return "";
}

}  // namespace

std::string check_squish_area(const std::string& base_path) {
  area_bytes a;
  std::string e = load(base_path, a);
  if (e.empty() && !a.sqd.empty()) e = walk(a);
  return e;
}

std::vector<raw_message> read_squish_area(const std::string& base_path) {
  area_bytes a;
  std::vector<raw_message> out;
  // A missing, faulty or empty area gives the same empty result.
  if (!load(base_path, a).empty() || a.sqd.empty() || !walk(a).empty()) return out;
  for (std::uint32_t at : a.chain) {
    const std::uint32_t clen = u32(a.sqd, at + 20), msg_length = u32(a.sqd, at + 16);
    const std::size_t x = at + frame_header_size;
    raw_message m;
    m.attr = u32(a.sqd, x);
    m.from = field(a.sqd, x + 4, 36);
    m.to = field(a.sqd, x + 40, 36);
    m.subj = field(a.sqd, x + 76, 72);
    m.ctrl = a.sqd.substr(x + xmsg_size, clen);
    // The text is what remains: msg_length 300 with clen 40 leaves 22 bytes. walk has ruled out a
    // negative remainder.
    m.text = a.sqd.substr(x + xmsg_size + clen, msg_length - xmsg_size - clen);
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace testing_support
