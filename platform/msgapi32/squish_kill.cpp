// Killing a message. The kill first records itself in the base header (its victim, and where in
// the index it stands), and from then on readers leave the victim out: the count they take is
// one lower, and they number the records around the victim's as if it were gone. The rest (the
// neighbours linked past the victim, the index records behind it moved down one, the frame put
// on the free chain, the header naming the new count) can then be written in any order that
// keeps each step repeatable; a kill cut short anywhere is finished by the next change.
//
// The index moves in blocks. Each write moves a block down one record and leaves a blank record
// behind its last, so the index never lists a message twice, and the blank tells where the move
// stands: at the victim's position plus a whole number of blocks, or at the last record. The
// header names the block being written (squish_pending_kill.cpp finds the move after a cut).
// Writes that a power cut may tear are repeated whole by the change that finishes the kill; until
// then readers go by the index, and do not hold the neighbours' links to lie in the data.
#include <algorithm>
#include <vector>

#include "squish_base.h"

namespace msgapi32 {

namespace {

// Records per write of the index move: an eighth of the index, so that a kill of message 1
// costs a few writes however long the index (each also rewrites the header), but never less
// than 64 KiB, nor more than readers rebuild after a torn write.
constexpr std::uint32_t kMinMoveBlockRecords = 5461;

std::uint32_t move_block_records(std::uint32_t num_msg) {
  return std::clamp(num_msg / 8, kMinMoveBlockRecords, kMaxMoveBlockRecords);
}

}  // namespace

bool squish_base::kill(std::uint32_t number) {
  const bool killed = kill_locked(number);
  // What a failed change left in memory is not what the files say.
  if (!killed) (void)refresh();
  return killed;
}

bool squish_base::kill_locked(std::uint32_t number) {
  area_lock lock(sqd_.get());
  if (!lock.held() || !begin_change()) return false;
  const auto record = read_index(number);
  if (!record) return false;
  header_.kill = pending_kill{
      number - 1,      record->ofs, record->umsgid, move_block_records(header_.num_msg),
      header_.num_msg, header_.uid, number - 1};
  hole_ = number - 1;
  const auto plan = plan_kill(false);
  if (!plan || !write_header()) return false;
  if (!finish_kill(*plan)) return false;
  settle();
  return true;
}

std::optional<squish_base::kill_plan> squish_base::plan_kill(bool resuming) const {
  const pending_kill& k = *header_.kill;
  kill_plan plan;
  // A kill cut short may have freed the frame already, or torn the write that did.
  auto victim = read_frame(k.victim_ofs, kFrameNormal);
  if (!victim && resuming) victim = read_frame_extent(k.victim_ofs);
  if (!victim) return std::nullopt;
  plan.victim = *victim;
  // The neighbours come from the index, which numbers the messages (the victim's own links may
  // already have been written around). Both must still be message frames.
  const std::uint32_t before = k.position;  // message numbers with the victim left out
  const links how = resuming ? links::unchecked : links::checked;
  if (before >= 1) {
    const auto prev = read_index(before);
    const auto frame = prev ? read_frame(header_, prev->ofs, kFrameNormal, how) : std::nullopt;
    if (!frame) return std::nullopt;
    plan.prev_at = prev->ofs;
    plan.prev = *frame;
  }
  if (before + 1 <= message_count()) {
    const auto next = read_index(before + 1);
    const auto frame = next ? read_frame(header_, next->ofs, kFrameNormal, how) : std::nullopt;
    if (!frame) return std::nullopt;
    plan.next_at = next->ofs;
    plan.next = *frame;
  }
  if (plan.prev_at == k.victim_ofs || plan.next_at == k.victim_ofs) {
    return std::nullopt;  // an index listing one frame twice
  }
  // A chain end of the header must be listed at that end too: unlinked by other neighbours, it
  // would be freed while the header still names it.
  if ((k.victim_ofs == header_.begin_frame && plan.prev_at != 0) ||
      (k.victim_ofs == header_.last_frame && plan.next_at != 0)) {
    return std::nullopt;
  }
  return plan;
}

bool squish_base::finish_kill(const kill_plan& plan) {
  base_header& h = header_;
  const std::uint32_t at = h.kill->victim_ofs;
  if (plan.prev_at != 0 &&
      !write_link({plan.prev_at, kNextFrameAt, plan.next_at, plan.prev.next_frame})) {
    return false;
  }
  if (plan.next_at != 0 &&
      !write_link({plan.next_at, kPrevFrameAt, plan.prev_at, plan.next.prev_frame})) {
    return false;
  }
  if (!close_index_gap()) return false;

  // Onto the tail of the free chain: the frame, the old tail's link to it, and the header that
  // names it the tail.
  const std::uint32_t old_tail = h.last_free_frame;
  frame_header freed = plan.victim;
  freed.frame_type = kFrameFree;
  freed.next_frame = 0;
  freed.prev_frame = old_tail;
  freed.msg_length = 0;
  freed.clen = 0;
  std::array<unsigned char, kFrameHeaderSize> raw{};
  std::array<unsigned char, kFrameHeaderSize> raw_before{};
  encode_frame_header(freed, raw);
  encode_frame_header(plan.victim, raw_before);
  if (!overwrite(sqd_.get(), at, raw, raw_before)) return false;
  // The old tail's link was 0 (or named a frame some change cut short was adding, where 0 is
  // as good), so 0 is what goes back if the write fails.
  if (old_tail != 0 && !write_link({old_tail, kNextFrameAt, at, 0})) return false;

  h.num_msg -= 1;
  h.high_msg = h.num_msg;
  if (h.begin_frame == at) h.begin_frame = plan.next_at;
  if (h.last_frame == at) h.last_frame = plan.prev_at;
  if (h.free_frame == 0) h.free_frame = at;
  h.last_free_frame = at;
  h.kill.reset();
  if (!write_header()) return false;
  hole_.reset();
  mended_.clear();
  // The blank record the move left at the old last position stays, behind the count, where
  // readers skip it, until the area is closed: cutting the file at every kill would cost as much
  // as the rest of a kill of a short index.
  index_left_long_ = true;
  return true;
}

// Moves the records behind the hole down one, block by block, until the hole is the last record.
bool squish_base::close_index_gap() {
  pending_kill& k = *header_.kill;
  const std::uint32_t last = header_.num_msg - 1;  // num_msg still counts the victim
  if (!mended_.empty()) {
    // The block whose write was torn, written again from the records the chain gave.
    const auto count = static_cast<std::uint32_t>(mended_.size());
    const auto room = move_room(2 * (std::size_t{count} + 1));
    const auto before = room.first(room.size() / 2);
    const auto after = room.last(room.size() / 2);
    const std::uint64_t at = std::uint64_t{*hole_ - count} * kIndexRecordSize;
    if (!read_exact(sqi_.get(), at, before)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      encode_index_record(
          mended_[i], after.subspan(std::size_t{i} * kIndexRecordSize).first<kIndexRecordSize>());
    }
    encode_index_record(kBlankRecord, after.last<kIndexRecordSize>());
    if (!overwrite(sqi_.get(), at, after, before)) return false;
    mended_.clear();
  }
  if (k.position == last) {
    // Nothing to move: the victim's own record turns blank, as the last one a move leaves does.
    std::array<unsigned char, kIndexRecordSize> blank{};
    std::array<unsigned char, kIndexRecordSize> victim{};
    encode_index_record(kBlankRecord, blank);
    const std::uint64_t at = std::uint64_t{last} * kIndexRecordSize;
    if (!read_exact(sqi_.get(), at, victim) || !overwrite(sqi_.get(), at, blank, victim)) {
      return false;
    }
  }
  while (*hole_ < last) {
    const std::uint32_t from = *hole_;
    if (k.move_at != from) {
      // The header names the one write that may be found torn.
      k.move_at = from;
      if (!write_header()) return false;
    }
    const std::uint32_t moved = std::min(k.block_records, last - from);
    // The records from the hole on, then a blank one: what the write replaces starts at the
    // hole, what it writes one record later.
    const auto records = move_room(std::size_t{moved} + 2);
    const auto before = records.first(records.size() - kIndexRecordSize);
    const auto after = records.last(records.size() - kIndexRecordSize);
    const std::uint64_t at = std::uint64_t{from} * kIndexRecordSize;
    if (!read_exact(sqi_.get(), at, before)) return false;
    encode_index_record(kBlankRecord, after.last<kIndexRecordSize>());
    if (!overwrite(sqi_.get(), at, after, before)) return false;
    hole_ = from + moved;
  }
  return true;
}

std::span<unsigned char> squish_base::move_room(std::size_t records) {
  const std::size_t size = records * kIndexRecordSize;
  if (move_buffer_.size() < size) move_buffer_.resize(size);
  return std::span(move_buffer_).first(size);
}

}  // namespace msgapi32
