// A pending kill as readers and the change that finishes it find it: where its index move stands.
//
// The move writes one block at a time, starting where the header's record says (move_at). Before
// the block's write the index reads as the victim's record (first block) or a blank there; after
// it, as a blank behind the block. A write cut off by a power cut lands in part: its first
// sector, say, and not the rest, which can split a record in two. Then neither mark is found,
// and the records of that block are built again from the message chain, which lists the messages
// in order without the victim once the move has begun (the neighbours' links are written first).
// Only that block is in doubt: the ones before it were written whole before the header named it,
// and the records behind it are untouched.
#include <algorithm>

#include "coding.h"
#include "squish_base.h"

namespace msgapi32 {

namespace {

bool same_message(const index_record& r, const pending_kill& k) {
  return r.ofs == k.victim_ofs && r.umsgid == k.victim_umsgid;
}

}  // namespace

squish_base::kill_found squish_base::place_kill(const base_header& h, kill_place& place) const {
  const pending_kill& k = *h.kill;
  if (k.num_msg != h.num_msg || k.uid != h.uid || k.position >= h.num_msg || k.block_records == 0 ||
      k.block_records > kMaxMoveBlockRecords) {
    return kill_found::stale;
  }
  const std::uint32_t last = h.num_msg - 1;
  // Kills recorded by earlier versions name no block: theirs may stand anywhere from the victim on.
  const std::uint32_t at = std::clamp(k.move_at, k.position, last);
  const auto first = record_at(at);
  if (!first) return kill_found::damaged;
  // (A victim in the last place has its own record blanked, with nothing to move.)
  if (is_blank(*first) || (at == k.position && same_message(*first, k))) {
    place.hole = at;
    return kill_found::placed;
  }
  // The blank behind the block; or behind a later one, where the header was read before the
  // process at work on the kill wrote the next.
  for (std::uint64_t q = at; q < last;) {
    q = std::min<std::uint64_t>(q + k.block_records, last);
    const auto record = record_at(q);
    if (!record) return kill_found::damaged;
    if (is_blank(*record)) {
      place.hole = static_cast<std::uint32_t>(q);
      return kill_found::placed;
    }
  }
  // No mark: the write of the block at `at` was torn, or is under way. The victim still stands
  // in its frame until the move is done; if it does not, the record is some other base's.
  const auto victim = read_frame(h, k.victim_ofs, kFrameNormal, links::unchecked);
  std::array<unsigned char, kXmsgSize> xmsg{};
  if (!victim || !read_exact(sqd_.get(), std::uint64_t{k.victim_ofs} + h.sz_sqhdr, xmsg)) {
    return kill_found::stale;
  }
  if ((coding::decode_fixed32(xmsg.data()) & kAttrUid) != 0 &&
      coding::decode_fixed32(xmsg.data() + kXmsgUmsgidOffset) != k.victim_umsgid) {
    return kill_found::stale;
  }
  const std::uint32_t end = std::min(at + k.block_records, last);
  if (!rebuild_records(h, at, end - at, place.mended)) return kill_found::damaged;
  // The walk took a while: if the header moved on meanwhile, so did the move; look again.
  std::array<unsigned char, kBaseHeaderSize> again{};
  if (!read_exact(sqd_.get(), 0, again) || again != h.raw) return kill_found::damaged;
  place.hole = end;
  return kill_found::placed;
}

// The records of index positions [from, from + count), numbered without the victim, from the
// frames that follow the one in front of them along the chain: frame offset, UMSGID (from the
// XMSG; from an index record naming the same frame where the XMSG carries none) and hash.
bool squish_base::rebuild_records(const base_header& h, std::uint32_t from, std::uint32_t count,
                                  std::vector<index_record>& out) const {
  const pending_kill& k = *h.kill;
  out.clear();
  std::uint32_t prev_ofs = 0;
  std::uint32_t prev_umsgid = 0;
  std::uint32_t at;
  if (from == 0) {
    // The victim is message 1; its own links stay as they were until it is freed.
    const auto victim = read_frame(h, k.victim_ofs, kFrameNormal, links::unchecked);
    if (!victim) return false;
    at = victim->next_frame;
  } else {
    // In front of the victim, or moved by a write that completed before this block's.
    const auto before = record_at(from - 1);
    const auto frame =
        before ? read_frame(h, before->ofs, kFrameNormal, links::unchecked) : std::nullopt;
    if (!frame) return false;
    prev_ofs = before->ofs;
    prev_umsgid = before->umsgid;
    at = frame->next_frame;
  }
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto frame =
        at != k.victim_ofs ? read_frame(h, at, kFrameNormal, links::unchecked) : std::nullopt;
    std::array<unsigned char, kXmsgSize> xmsg{};
    if (!frame || frame->prev_frame != prev_ofs ||
        !read_exact(sqd_.get(), std::uint64_t{at} + h.sz_sqhdr, xmsg)) {
      return false;
    }
    const std::uint32_t attr = coding::decode_fixed32(xmsg.data());
    std::optional<std::uint32_t> umsgid;
    if ((attr & kAttrUid) != 0) {
      umsgid = coding::decode_fixed32(xmsg.data() + kXmsgUmsgidOffset);
    } else {
      // Not yet moved, the record stands one place further; moved, in its place. The record not
      // yet moved is whole even where the torn write split its neighbour.
      for (const std::uint64_t position : {std::uint64_t{from} + i + 1, std::uint64_t{from} + i}) {
        const auto record = record_at(position);
        if (record && record->ofs == at) {
          umsgid = record->umsgid;
          break;
        }
      }
    }
    if (!umsgid || *umsgid <= prev_umsgid || *umsgid == kBlankRecord.umsgid) return false;
    const auto to =
        std::span<const unsigned char, kXmsgToSize>(xmsg.data() + kXmsgToOffset, kXmsgToSize);
    out.push_back({at, *umsgid, to_hash(to, attr)});
    prev_ofs = at;
    prev_umsgid = *umsgid;
    at = frame->next_frame;
  }
  // The message behind the block, which the move has not reached, must follow on.
  const std::uint64_t behind = std::uint64_t{from} + count + 1;
  if (behind < h.num_msg) {
    const auto record = record_at(behind);
    if (!record || record->ofs != at || record->umsgid <= prev_umsgid) return false;
  }
  return true;
}

}  // namespace msgapi32
