#include "term/flush.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/staged_destination.h"
#include "config/staging_area.h"
#include "msgbase/msgbase.h"
#include "text/match.h"

namespace kelvor {
namespace {

// Room for a text and a control information of the usual size; a larger staged message gets a
// larger buffer for itself, so that it is delivered whole.
constexpr std::size_t buffer_size = 0x40000;

class flush {
 public:
  flush() = default;
  flush(const flush&) = delete;
  flush& operator=(const flush&) = delete;
  ~flush() {
    // Handles left open by a failure are released; their results no longer matter.
    if (destination_ != nullptr) (void)msgbase::close_area(destination_);
    if (staging_ != nullptr) (void)msgbase::close_area(staging_);
  }

  std::int32_t run();

 private:
  bool deliver_all(std::int32_t count);
  bool deliver(std::int32_t ordinal);
  bool make_room(std::size_t text_len, std::size_t ctrl_len);
  bool write_copy(bool first, const areanmes_struct& area, std::string_view staged_path,
                  const char* ctrl, std::size_t ctrl_len);
  bool close_staging();

  void* staging_ = nullptr;
  void* destination_ = nullptr;
  std::int32_t kept_ = 0;  // staged copies left in place; they stand at the front of the area
  std::vector<char> text_;
  std::vector<char> ctrl_;
  msg_header header_{};
  std::int32_t text_len_ = 0;
};

std::int32_t flush::run() {
  const auto& staging_path = config().staging_path;
  staging_ = staging_path ? msgbase::open_area(staging_path->c_str(), AREA_MODE_OPEN) : nullptr;
  if (staging_ == nullptr) {
    std::fputs("\nKelvor: Couldn't open KELVOR area.\n", stdout);
    return 1;
  }
  const std::int32_t count = msgbase::message_count(staging_);
  if (count == -1) return report_staging_count_unknown();
  if (count > 0 && !deliver_all(count)) return 1;
  if (!close_staging()) return 1;
  text_ = std::vector<char>();
  ctrl_ = std::vector<char>();
  if (kept_ > 0) return 0;  // creating the area anew would destroy the copies kept in it

  return create_staging_area_anew(*staging_path);
}

bool flush::close_staging() {
  void* area = staging_;
  staging_ = nullptr;
  return close_staging_area(area) == 0;
}

bool flush::deliver_all(std::int32_t count) {
  if (!make_room(buffer_size, buffer_size - 1)) return false;
  std::fputs("\nKelvor: writing my messages ...\n", stdout);
  for (std::int32_t i = 0; i < count; ++i) {
    if (!deliver(i + 1)) return false;
  }
  return true;
}

bool flush::make_room(std::size_t text_len, std::size_t ctrl_len) {
  try {
    if (text_.size() < text_len) text_.resize(text_len);
  } catch (const std::bad_alloc&) {
    std::fputs("\nKelvor: Not enough memory for message text.\n", stdout);
    return false;
  }
  try {
    if (ctrl_.size() < ctrl_len + 1) ctrl_.resize(ctrl_len + 1);
  } catch (const std::bad_alloc&) {
    std::fputs("\nKelvor: Not enough memory for ctrlinfos text.\n", stdout);
    return false;
  }
  return true;
}

// The ordinal-th staged copy, counted as the staging area stood when the flush began; the
// messages name copies by it. Delivered copies are removed as soon as they arrive, so the copy
// to read always stands right behind the kept ones and is opened by that number.
bool flush::deliver(std::int32_t ordinal) {
  const bool first = ordinal == 1;
  const std::int32_t number = kept_ + 1;
  void* msg = msgbase::open_message(staging_, MSG_MODE_READ, number);
  if (msg == nullptr) {
    std::fputs(first ? "\nKelvor: Couldn't open first message in KELVORAREA.\n"
                     : "\nKelvor: Couldn't open next message in KELVORAREA.\n",
               stdout);
    return false;
  }
  const std::int32_t ctrl_len = msgbase::message_ctrl_length(msg);
  if (ctrl_len < 0) {
    std::fputs(first ? "\nKelvor: Couldn't get the lenght of the Controllinfos\n"
                       "from the first message in KELVORAREA.\n"
                     : "\nKelvor: Couldn't get the lenght of the Controllinfos\n"
                       "from next message in KELVORAREA.\n",
               stdout);
    return false;
  }
  const std::int32_t text_len = msgbase::message_text_length(msg);
  if (text_len < 0) {
    std::fputs(first ? "\nKelvor: Couldn't get the lenght of the message text\n"
                       "from the first message in KELVORAREA.\n"
                     : "\nKelvor: Couldn't get the lenght of the message text\n"
                       "from next message in KELVORAREA.\n",
               stdout);
    return false;
  }
  if (!make_room(static_cast<std::size_t>(text_len), static_cast<std::size_t>(ctrl_len))) {
    return false;
  }
  text_len_ = text_len;
  if (msgbase::read_message(msg, &header_, 0, text_len, text_.data(), ctrl_len, ctrl_.data()) ==
      -1) {
    std::fputs(first ? "\nKelvor: Couldn't read first message in KELVORAREA.\n"
                     : "\nKelvor: Couldn't read next message in KELVORAREA.\n",
               stdout);
    return false;
  }
  // Closed before it is removed; a reading handle holds nothing that could be lost.
  (void)msgbase::close_message(msg);
  ctrl_[static_cast<std::size_t>(ctrl_len)] = '\0';

  const staged_destination staged = read_destination(ctrl_.data());
  const destination_area destination = find_destination_area(config(), staged.path);
  const areanmes_struct* area = destination.area;
  const char* ctrl = staged.remainder;
  if (area == nullptr || ctrl == nullptr) {
    // Not a copy that this module staged for an area of SQUISH.CFG: it may come from the
    // network, and must not choose the file that is written; or its path fits two areas, and a
    // guess could deliver it to the wrong one. It goes whole to the bad messages.
    const int path_len = static_cast<int>(staged.path.size());
    area = first_area_of_type(config(), BADAREA);
    const char* fate = area == nullptr ? "kept in KELVORAREA" : "moved to the bad-messages area";
    if (destination.ambiguous) {
      std::printf(
          "\nKelvor: Staged message %ld names %.*s, which fits more than one area of SQUISH.CFG; "
          "%s.\n",
          static_cast<long>(ordinal), path_len, staged.path.data(), fate);
    } else {
      std::printf("\nKelvor: Staged message %ld names no area of SQUISH.CFG (%.*s); %s.\n",
                  static_cast<long>(ordinal), path_len, staged.path.data(), fate);
    }
    if (area == nullptr) {
      ++kept_;
      return true;
    }
    ctrl = ctrl_.data();
  }
  if (!write_copy(first, *area, staged.path, ctrl, std::strlen(ctrl) + 1)) return false;
  if (msgbase::kill_message(staging_, number) != 0) {
    std::printf("\nKelvor: Couldn't remove delivered message %ld from KELVORAREA.\n",
                static_cast<long>(ordinal));
    return false;
  }
  return true;
}

// The area is opened as SQUISH.CFG spells its path; the messages name it as the copy does.
bool flush::write_copy(bool first, const areanmes_struct& area, std::string_view staged_path,
                       const char* ctrl, std::size_t ctrl_len) {
  destination_ = msgbase::open_area(area.path.c_str(), AREA_MODE_OPEN_OR_CREATE);
  if (destination_ == nullptr) {
    if (first) {
      std::fputs("\nKelvor: Couldn't open dest area for copie.\n", stdout);
    } else {
      std::printf("\nKelvor: Couldn't open dest area %.*s for copie.\n",
                  static_cast<int>(staged_path.size()), staged_path.data());
    }
    return false;
  }
  void* msg = msgbase::open_message(destination_, MSG_MODE_CREATE, 0);
  if (msg == nullptr) {
    std::fputs("\nKelvor: Couldn't create copie of first message in KELVORAREA.\n", stdout);
    return false;
  }
  if (msgbase::write_message(msg, 0, &header_, text_.data(), text_len_, text_len_,
                             static_cast<std::int32_t>(ctrl_len), ctrl) == -1) {
    std::fputs(
        first ? "Kelvor: Couldn't write first TO msg.\n" : "Kelvor: Couldn't write next TO msg.\n",
        stdout);
    (void)msgbase::close_message(msg);
    return false;
  }
  if (msgbase::close_message(msg) != 0) {
    std::fputs("Kelvor: Error closing destmsg.\n", stdout);
    return false;
  }
  void* area_handle = destination_;
  destination_ = nullptr;
  if (msgbase::close_area(area_handle) != 0) {
    std::fputs("\nKelvor: Error closing destarea.\n", stdout);
    return false;
  }
  return true;
}

}  // namespace

std::int32_t flush_staging_area() {
  flush f;
  return f.run();
}

}  // namespace kelvor
