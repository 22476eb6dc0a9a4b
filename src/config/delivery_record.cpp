/*
 * Keeps delivery marks in memory and in a small file, so that a later run can tell which staged
 * copies were already delivered. Loading compares the file with the current message count and
 * accepts it only if the two can belong together; opening then keeps an accepted file or starts a
 * new one. Marks are written while delivering, and once removal begins no more are taken. From
 * then on the file keeps the old numbering while the list in memory shrinks with each killed copy.
 */
#include "config/delivery_record.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "coding.h"
#include "msgbase/side_files.h"

namespace kelvor {
namespace {

constexpr char magic[8] = {'K', 'L', 'V', 'D', 'L', 'V', '0', '1'};
constexpr std::size_t count_at = 8;
constexpr std::size_t state_at = 12;
constexpr std::size_t header_size = 8 + 4 + 1 + 3;
constexpr std::size_t slot_size = 4 + 1;
constexpr std::size_t mark_at = 4;  // within a slot
static_assert(header_size == 16);

constexpr std::uint8_t state_delivering = 0;
constexpr std::uint8_t state_removing = 1;
constexpr std::uint8_t state_void = 2;
constexpr std::uint8_t delivered_mark = 1;

// Message numbers start at 1, so the number must be at least 1; message 3 has its slot at 16 + 5 *
// 2 = 26.
std::uint64_t slot_of(std::int32_t number) {
  return header_size + slot_size * static_cast<std::uint64_t>(number - 1);
}

}  // namespace

struct delivery_record::contents {
  std::uint8_t state = state_delivering;
  std::uint32_t count_at_removal = 0;
  std::vector<std::uint8_t> marked;  // per slot
  std::vector<std::uint32_t> umsgids;
};

delivery_record::delivery_record(const std::string& staging_path)
    : path_(staging_path + ".delivered") {}

delivery_record::~delivery_record() {
  if (handle_ >= 0) msgbase::side_files().close(handle_);
}

std::optional<delivery_record::contents> delivery_record::read(bool& unreadable) {
  unreadable = false;
  bool missing = false;  // reads as empty, which is no record
  const auto bytes = msgbase::side_files().read(path_, missing);
  if (!bytes) {
    unreadable = true;
    return std::nullopt;
  }
  // A header cut short is that of a record whose making never finished: it marks nothing.
  if (bytes->size() < header_size || std::memcmp(bytes->data(), magic, sizeof magic) != 0 ||
      (*bytes)[state_at] > state_void) {
    return std::nullopt;
  }
  // Set for a void record as well, since set_void must be able to change the state of any file
  // with a whole header.
  sound_ = true;
  contents c;
  c.state = (*bytes)[state_at];
  c.count_at_removal = coding::decode_fixed32(bytes->data() + count_at);
  // A slot cut short has no mark yet.
  const std::size_t slots = (bytes->size() - header_size) / slot_size;
  c.marked.resize(slots);
  c.umsgids.resize(slots);
  for (std::size_t i = 0; i < slots; ++i) {
    const unsigned char* slot = bytes->data() + header_size + slot_size * i;
    c.marked[i] = slot[mark_at] == delivered_mark ? 1 : 0;
    c.umsgids[i] = coding::decode_fixed32(slot);
  }
  return c;
}

bool delivery_record::load(std::int32_t count) {
  bool unreadable = false;
  const std::optional<contents> c = read(unreadable);
  if (unreadable) {
    std::printf("\nKelvor: Couldn't read %s.\n", path_.c_str());
    return false;
  }
  // Nothing usable is no failure: fits_ stays false, and open() will then start a new file.
  if (!c || c->state == state_void || count <= 0) return true;
  loaded_state_ = c->state;
  const auto copies = static_cast<std::size_t>(count);
  if (c->state == state_delivering) {
    if (c->marked.size() > copies) return true;  // more copies than the staging area holds
    delivered_ = c->marked;
    fits_ = true;
    return true;
  }
  // The removal kills the delivered copies highest number first, so the copies that the
  // message count says are gone are the highest marked ones.
  const std::size_t before = c->count_at_removal;
  // Example: the removal began at 5 messages with 1, 2, 4 and 5 marked, so this holds the indexes
  // 0, 1, 3, 4. If 3 messages remain, 2 are gone, first_gone is 4 - 2 = 2 and gone_from is index
  // 3. The marks of indexes 0 to 2 are kept: messages 1 and 2 are still to be removed, and 3 was
  // never delivered.
  std::vector<std::size_t> marked;
  for (std::size_t i = 0; i < c->marked.size(); ++i) {
    if (c->marked[i] != 0) marked.push_back(i);
  }
  // The record cannot belong to this area if it has more slots than there were messages, if the
  // area has grown since, or if more messages are gone than were marked. The last test also keeps
  // the subtraction below from wrapping.
  if (c->marked.size() > before || copies > before || before - copies > marked.size()) return true;
  const std::size_t first_gone = marked.size() - (before - copies);
  // With nothing gone yet there is no first gone copy, and the limit is the old count, which keeps
  // every mark.
  const std::size_t gone_from = first_gone < marked.size() ? marked[first_gone] : before;
  for (std::size_t i = 0; i < std::min(gone_from, c->marked.size()); ++i) {
    delivered_.push_back(c->marked[i]);
  }
  fits_ = true;
  removing_ = true;
  return true;
}

bool delivery_record::load_unfitted() {
  bool unreadable = false;
  const std::optional<contents> c = read(unreadable);
  if (unreadable) return false;
  if (!c) return true;
  loaded_state_ = c->state;
  if (c->state == state_void) return true;
  delivered_ = c->marked;
  umsgids_ = c->umsgids;
  return true;
}

bool delivery_record::delivered(std::int32_t number) const {
  const auto i = static_cast<std::size_t>(number - 1);
  return number >= 1 && i < delivered_.size() && delivered_[i] != 0;
}

std::vector<std::int32_t> delivery_record::delivered_numbers() const {
  std::vector<std::int32_t> numbers;
  for (std::size_t i = 0; i < delivered_.size(); ++i) {
    if (delivered_[i] != 0) numbers.push_back(static_cast<std::int32_t>(i + 1));
  }
  return numbers;
}

std::vector<std::uint32_t> delivery_record::delivered_umsgids() const {
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < delivered_.size() && i < umsgids_.size(); ++i) {
    // A UMSGID of 0 means the copy has none, so it cannot be identified by it and is left out.
    if (delivered_[i] != 0 && umsgids_[i] != 0) ids.push_back(umsgids_[i]);
  }
  return ids;
}

bool delivery_record::open() {
  if (handle_ >= 0) return true;
  // Only a record that load() accepted is continued; anything else is replaced, and its marks in
  // memory are dropped with it.
  const bool fresh = !fits_;
  handle_ = msgbase::side_files().open(path_, fresh);
  bool ready = handle_ >= 0;
  if (ready && fresh) {
    // The zeroed rest of the header already means a removal count of 0 and the delivering state.
    std::array<unsigned char, header_size> header{};
    std::memcpy(header.data(), magic, sizeof magic);
    ready = msgbase::side_files().write(handle_, 0, header);
    sound_ = ready;
    fits_ = ready;
    removing_ = false;
    loaded_state_ = state_delivering;
    delivered_.clear();
    umsgids_.clear();
  }
  if (!ready) {
    if (handle_ >= 0) msgbase::side_files().close(handle_);
    // Without this reset the next call would take the closed handle for an open file and report
    // success.
    handle_ = -1;
    std::printf("\nKelvor: Couldn't write %s.\n", path_.c_str());
  }
  return ready;
}

bool delivery_record::mark_delivered(std::int32_t number, std::uint32_t umsgid) {
  // During a removal the copies change their numbers, so a number no longer leads to the right
  // slot.
  if (handle_ < 0 || removing_ || number < 1) return false;
  std::array<unsigned char, slot_size> slot{};
  coding::encode_fixed32(slot.data(), umsgid);
  slot[mark_at] = delivered_mark;
  // The file comes first: if the write fails, the copy does not count as delivered in memory
  // either.
  if (!msgbase::side_files().write(handle_, slot_of(number), slot)) return false;
  const auto i = static_cast<std::size_t>(number - 1);
  // Copies passed over get 0: marking message 4 in a list of 2 leaves message 3 undelivered.
  if (delivered_.size() <= i) delivered_.resize(i + 1);
  delivered_[i] = 1;
  return true;
}

bool delivery_record::begin_removal(std::int32_t count) {
  // A resumed removal must keep the count already in the file. Writing the present, lower count
  // would hide how many copies are gone.
  if (removing_) return true;
  if (!open() || count < 0) return false;
  std::array<unsigned char, 4> before{};
  coding::encode_fixed32(before.data(), static_cast<std::uint32_t>(count));
  // The count first: a state byte that says "removing" always finds it written whole.
  const std::array<unsigned char, 1> state{state_removing};
  if (!msgbase::side_files().write(handle_, count_at, before) ||
      !msgbase::side_files().write(handle_, state_at, state)) {
    return false;
  }
  removing_ = true;
  return true;
}

void delivery_record::forget(std::int32_t number) {
  const auto i = static_cast<std::size_t>(number - 1);
  if (number >= 1 && i < delivered_.size()) {
    // Later entries move up just as the messages do. Only memory changes; after an interruption
    // load() works out the loss from the message count.
    delivered_.erase(delivered_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool delivery_record::set_void(bool is_void) {
  if (!sound_) return true;  // nothing it says could be taken for this staging area
  if (handle_ < 0) handle_ = msgbase::side_files().open(path_, false);
  // Only the state byte is written, so the marks survive being void and count again when the
  // loaded state is put back.
  const std::array<unsigned char, 1> state{is_void ? state_void : loaded_state_};
  return handle_ >= 0 && msgbase::side_files().write(handle_, state_at, state);
}

bool delivery_record::remove() {
  if (handle_ >= 0) msgbase::side_files().close(handle_);
  handle_ = -1;
  // On failure the state in memory stays, apart from the closed handle, because the file may still
  // be there.
  if (!msgbase::side_files().remove(path_)) return false;
  sound_ = fits_ = removing_ = false;
  delivered_.clear();
  umsgids_.clear();
  return true;
}

int delivery_record::discard() {
  if (remove()) return 0;
  std::printf("\nKelvor: Couldn't remove %s.\n", path_.c_str());
  return 1;
}

}  // namespace kelvor
