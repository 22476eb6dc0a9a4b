/*
 * Answers the calls of the function table and of the side files from maps in memory, where a test
 * can look at the result. The table functions get no context, so each finds the instance through
 * current(), looks its handle up and then asks fails() whether this call is to fail; a handle that
 * is not open throws, as that is a mistake of the caller and not a failure to simulate. Handles
 * refer to their area by path, so those opened on one path share its messages, and a write or kill
 * refreshes the count in each of them.
 */
#include "support/fake_msgbase.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testing_support {

struct fake_msgbase::area_state {
  area_handle head{};  // what the module sees; the handle is its address
  std::string path;
  // Starts at 0 so that the first MSG_NUMBER_NEXT opens message 1.
  std::int32_t last_opened = 0;  // number of the message last opened for reading
};

struct fake_msgbase::message_state {
  msg_handle head{};  // its area's handle first, as the interface requires
  std::string path;
  // A kill does not adjust this position, so close a message handle before killing a message with
  // a lower number in its area.
  std::int32_t index = -1;  // position in the area; -1 for a new message not yet written
};

// The entries are matched by position and must keep the order of msg_functions. The empty braces
// leave the unused slots null, ahead of the two length functions.
const msg_functions fake_msgbase::table_ = {
    &fake_msgbase::do_area_close,   &fake_msgbase::do_msg_open,     &fake_msgbase::do_msg_close,
    &fake_msgbase::do_msg_read,     &fake_msgbase::do_msg_write,    &fake_msgbase::do_msg_kill,
    &fake_msgbase::do_msg_get_mark, &fake_msgbase::do_msg_set_mark, {},
    &fake_msgbase::do_msg_text_len, &fake_msgbase::do_msg_ctrl_len,
};

fake_msgbase* fake_msgbase::current_ = nullptr;

fake_msgbase::fake_msgbase() {
  // Throwing here leaves the first instance current, because no destructor runs for an object
  // whose constructor threw.
  if (current_ != nullptr) throw std::logic_error("one fake_msgbase at a time");
  current_ = this;
}

fake_msgbase::~fake_msgbase() { current_ = nullptr; }

fake_msgbase& fake_msgbase::current() {
  if (current_ == nullptr) throw std::logic_error("no fake_msgbase");
  return *current_;
}

void fake_msgbase::fail_call(fake_op op, int nth) {
  failing_[static_cast<std::size_t>(op)].push_back(nth);
}

// Must be called exactly once per operation, before any other reason to refuse it, because the
// call numbers that tests give are counted here. Both counters rise before the comparison, so
// numbering starts at 1: with crash_at(5) four calls go through and the fifth and later ones fail.
// A crash_at_ of 0 means no crash.
bool fake_msgbase::fails(fake_op op) {
  const auto i = static_cast<std::size_t>(op);
  const int n = ++calls_[i];
  ++total_calls_;
  if (crash_at_ > 0 && total_calls_ >= crash_at_) return true;
  return std::find(failing_[i].begin(), failing_[i].end(), n) != failing_[i].end();
}

void fake_msgbase::add_message(const std::string& path, const fake_message& message) {
  areas_[path].push_back(message);
}

const std::vector<fake_message>& fake_msgbase::messages(const std::string& path) const {
  // An unknown path gives this shared empty list, so asking about an area does not create it.
  static const std::vector<fake_message> none;
  const auto it = areas_.find(path);
  return it == areas_.end() ? none : it->second;
}

std::size_t fake_msgbase::open_areas() const { return open_areas_.size(); }

// Stored messages and files stay, like data on a disk. The call counters and the planned failures
// stay too, so numbers given to fail_call() still count from construction.
void fake_msgbase::restart() {
  crash_at_ = 0;
  open_messages_.clear();
  open_areas_.clear();
  open_files_.clear();
}

// A missing file and an empty one both give an empty string; has_file() tells them apart.
std::string fake_msgbase::file(const std::string& path) const {
  const auto it = file_bytes_.find(path);
  return it == file_bytes_.end() ? std::string() : it->second;
}

// Three outcomes: nullopt with missing false for a failed read, an empty vector with missing true
// when there is no such file, and otherwise the bytes.
std::optional<std::vector<unsigned char>> fake_msgbase::fake_files::read(const std::string& path,
                                                                         bool& missing) {
  missing = false;
  if (base_.fails(fake_op::file_read)) return std::nullopt;
  const auto it = base_.file_bytes_.find(path);
  if (it == base_.file_bytes_.end()) {
    missing = true;
    return std::vector<unsigned char>();
  }
  return std::vector<unsigned char>(it->second.begin(), it->second.end());
}

int fake_msgbase::fake_files::open(const std::string& path, bool fresh) {
  if (base_.fails(fake_op::file_open)) return -1;
  // The lookup creates the file if it is absent, whether or not fresh is set; fresh only empties
  // an existing one. A failed open has returned by now and changes nothing.
  std::string& bytes = base_.file_bytes_[path];
  if (fresh) bytes.clear();
  // Numbers are not reused, so a handle used after its close is noticed even when other files were
  // opened since.
  const int handle = base_.next_file_++;
  base_.open_files_[handle] = path;
  return handle;
}

bool fake_msgbase::fake_files::write(int handle, std::uint64_t offset,
                                     std::span<const unsigned char> bytes) {
  const auto it = base_.open_files_.find(handle);
  if (it == base_.open_files_.end()) throw std::logic_error("not an open file handle");
  // A failed write stores nothing, not even a part of the bytes.
  if (base_.fails(fake_op::file_write)) return false;
  std::string& file = base_.file_bytes_[it->second];
  // Grows the file when needed and fills a gap with zeros: 3 bytes at offset 10 of a 4-byte file
  // make it 13 long, with bytes 4 to 9 zero. A write inside the file does not shorten it.
  if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size(), '\0');
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

// Closing is not counted as an operation and cannot be made to fail.
void fake_msgbase::fake_files::close(int handle) {
  if (base_.open_files_.erase(handle) == 0) throw std::logic_error("not an open file handle");
}

bool fake_msgbase::fake_files::remove(const std::string& path) {
  if (base_.fails(fake_op::file_remove)) return false;
  // Removing a file that does not exist also counts as success.
  base_.file_bytes_.erase(path);
  return true;
}

fake_msgbase::area_state* fake_msgbase::find_area(void* handle) {
  const auto it = open_areas_.find(handle);
  if (it == open_areas_.end()) throw std::logic_error("not an open area handle");
  return it->second.get();
}

fake_msgbase::message_state* fake_msgbase::find_message(void* handle) {
  const auto it = open_messages_.find(handle);
  if (it == open_messages_.end()) throw std::logic_error("not an open message handle");
  return it->second.get();
}

void* fake_msgbase::area_open(const char* path, std::uint16_t mode, std::uint16_t type) {
  fake_msgbase& base = current();
  if (base.fails(fake_op::area_open) || path == nullptr || type != AREA_TYPE_SQUISH) {
    return nullptr;
  }
  if (mode > AREA_MODE_OPEN_OR_CREATE) return nullptr;
  // Uses count() because operator[] would create the area that is being looked for.
  if (mode == AREA_MODE_OPEN && base.areas_.count(path) == 0) return nullptr;
  if (mode == AREA_MODE_CREATE) base.areas_[path].clear();

  auto state = std::make_unique<area_state>();
  state->path = path;
  state->head.id = 0x4b46414bu;
  // For AREA_MODE_OPEN_OR_CREATE this lookup is also what creates a missing area, unless counts
  // are hidden.
  state->head.msg_count =
      base.hide_counts_ ? -1 : static_cast<std::int32_t>(base.areas_[path].size());
  state->head.functions = &table_;
  // Taken before the move empties state; the object itself stays at its address on the heap, so
  // the handle remains valid.
  void* handle = &state->head;
  base.open_areas_[handle] = std::move(state);
  return handle;
}

std::int16_t fake_msgbase::do_area_close(void* area) {
  fake_msgbase& base = current();
  // Called only for its exception when the handle is not open.
  base.find_area(area);
  if (base.fails(fake_op::area_close)) return 1;
  base.open_areas_.erase(area);
  return 0;
}

void* fake_msgbase::do_msg_open(void* area, std::uint16_t mode, std::int32_t number) {
  fake_msgbase& base = current();
  area_state* a = base.find_area(area);
  if (base.fails(fake_op::msg_open)) return nullptr;
  // Recorded before the range check, so read_opens() also lists numbers that are then refused, but
  // not calls made to fail.
  if (mode == MSG_MODE_READ) base.read_opens_.push_back(number);
  auto state = std::make_unique<message_state>();
  state->head.area = &a->head;
  state->path = a->path;
  if (mode == MSG_MODE_CREATE && number == 0) {
    state->index = -1;
  } else if (mode == MSG_MODE_READ) {
    // The next message follows the one last opened by any number: after opening 2, it is 3. At the
    // end of the area the open returns null and last_opened stays, so a message added later is
    // found by the next try.
    const std::int32_t wanted = number == MSG_NUMBER_NEXT ? a->last_opened + 1 : number;
    const auto count = static_cast<std::int32_t>(base.areas_[a->path].size());
    if (wanted < 1 || wanted > count) return nullptr;
    a->last_opened = wanted;
    state->index = wanted - 1;
  } else {
    return nullptr;
  }
  void* handle = &state->head;
  base.open_messages_[handle] = std::move(state);
  return handle;
}

std::int16_t fake_msgbase::do_msg_close(void* msg) {
  fake_msgbase& base = current();
  base.find_message(msg);
  if (base.fails(fake_op::msg_close)) return 1;
  base.open_messages_.erase(msg);
  return 0;
}

std::int32_t fake_msgbase::do_msg_read(void* msg, msg_header* header, std::int32_t offset,
                                       std::int32_t text_bytes, char* text, std::int32_t ctrl_bytes,
                                       char* ctrl) {
  fake_msgbase& base = current();
  message_state* m = base.find_message(msg);
  // A new message has no stored content until its first write, so its index of -1 makes the read
  // fail.
  if (base.fails(fake_op::msg_read) || m->index < 0 || offset < 0) return -1;
  const fake_message& stored = base.areas_[m->path].at(static_cast<std::size_t>(m->index));
  if (header != nullptr) *header = stored.header;
  std::size_t copied = 0;
  // The offset must be below the text size before the subtraction, which is unsigned and would
  // wrap around. With 10 bytes stored, offset 8 and room for 10, 2 are copied; from offset 10 on
  // it is 0.
  if (text != nullptr && text_bytes > 0 && static_cast<std::size_t>(offset) < stored.text.size()) {
    copied = std::min(static_cast<std::size_t>(text_bytes),
                      stored.text.size() - static_cast<std::size_t>(offset));
    std::memcpy(text, stored.text.data() + offset, copied);
  }
  // Control bytes are copied from their start whatever the offset is, and do not count in the
  // result.
  if (ctrl != nullptr && ctrl_bytes > 0) {
    std::memcpy(ctrl, stored.ctrl.data(),
                std::min(static_cast<std::size_t>(ctrl_bytes), stored.ctrl.size()));
  }
  return static_cast<std::int32_t>(copied);
}

std::int16_t fake_msgbase::do_msg_write(void* msg, std::uint16_t append, const msg_header* header,
                                        const char* text, std::int32_t text_len,
                                        std::int32_t total_len, std::int32_t ctrl_len,
                                        const char* ctrl) {
  fake_msgbase& base = current();
  message_state* m = base.find_message(msg);
  if (base.fails(fake_op::msg_write) || text_len < 0 || ctrl_len < 0) return -1;
  std::vector<fake_message>& area = base.areas_[m->path];
  // The first write stores the message at once, without waiting for the close, and sets the index.
  // A second write with append 0 is therefore refused, and later pieces find their message.
  if (append == 0) {
    if (header == nullptr || m->index >= 0) return -1;
    fake_message written;
    written.header = *header;
    // Copies by length, so NUL bytes are kept; a null pointer gives an empty text whatever length
    // came with it.
    written.text.assign(text != nullptr ? text : "", text != nullptr ? text_len : 0);
    written.ctrl.assign(ctrl != nullptr ? ctrl : "", ctrl != nullptr ? ctrl_len : 0);
    // The announced total is only recorded for the test to inspect; later pieces are not checked
    // against it.
    written.total_len = total_len;
    area.push_back(std::move(written));
    m->index = static_cast<std::int32_t>(area.size()) - 1;
  } else {
    if (m->index < 0 || text == nullptr) return -1;
    // Only the text counts here; header, total and control arguments of an appending call are
    // ignored.
    area.at(static_cast<std::size_t>(m->index)).text.append(text, text_len);
  }
  for (auto& [handle, a] : base.open_areas_) {
    if (a->path == m->path) a->head.msg_count = static_cast<std::int32_t>(area.size());
  }
  return 0;
}

std::int16_t fake_msgbase::do_msg_kill(void* area, std::int32_t number) {
  fake_msgbase& base = current();
  area_state* a = base.find_area(area);
  std::vector<fake_message>& messages = base.areas_[a->path];
  if (base.fails(fake_op::msg_kill) || number < 1 ||
      number > static_cast<std::int32_t>(messages.size())) {
    return -1;
  }
  // Numbers start at 1 and later messages move down: after killing 2 of 4, the former 3 is number
  // 2.
  messages.erase(messages.begin() + (number - 1));
  for (auto& [handle, other] : base.open_areas_) {
    if (other->path == a->path) other->head.msg_count = static_cast<std::int32_t>(messages.size());
  }
  return 0;
}

// The result is wider than a mark, so -1 for a failure cannot be confused with a mark from 0 to
// 255.
std::int32_t fake_msgbase::do_msg_get_mark(void* msg) {
  fake_msgbase& base = current();
  message_state* m = base.find_message(msg);
  if (base.fails(fake_op::msg_get_mark) || m->index < 0) return -1;
  return base.areas_[m->path].at(m->index).mark;
}

std::int16_t fake_msgbase::do_msg_set_mark(void* msg, std::uint8_t mark) {
  fake_msgbase& base = current();
  message_state* m = base.find_message(msg);
  if (base.fails(fake_op::msg_set_mark) || m->index < 0) return -1;
  base.areas_[m->path].at(m->index).mark = mark;
  return 0;
}

std::int32_t fake_msgbase::do_msg_text_len(void* msg) {
  fake_msgbase& base = current();
  message_state* m = base.find_message(msg);
  if (base.fails(fake_op::msg_text_len) || m->index < 0) return -1;
  // Counts the bytes written so far, which can be fewer than the announced total.
  return static_cast<std::int32_t>(base.areas_[m->path].at(m->index).text.size());
}

std::int32_t fake_msgbase::do_msg_ctrl_len(void* msg) {
  fake_msgbase& base = current();
  message_state* m = base.find_message(msg);
  if (base.fails(fake_op::msg_ctrl_len) || m->index < 0) return -1;
  return static_cast<std::int32_t>(base.areas_[m->path].at(m->index).ctrl.size());
}

}  // namespace testing_support
