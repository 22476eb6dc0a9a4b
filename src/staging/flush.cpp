#include "staging/flush.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "msgbase/msgbase.h"
#include "staging/destinations.h"
#include "staging/staged_destination.h"
#include "staging/staging_area.h"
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
    if (staging_ != nullptr) (void)msgbase::close_area(staging_);
  }

  std::int32_t run();

 private:
  bool deliver_all(std::int32_t count);
  bool deliver(void* msg, std::int32_t ordinal);
  bool make_room(std::size_t text_len, std::size_t ctrl_len);
  bool write_copy(bool first, const areanmes_struct& area, std::string_view staged_path,
                  const char* ctrl, std::size_t ctrl_len);
  bool close_staging();

  void* staging_ = nullptr;
  destination_areas destinations_;
  std::int32_t kept_ = 0;  // staged copies left in place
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
  // Every destination is closed, also after a failure: a failed close is news either way.
  const bool delivered = deliver_all(count);
  if (!destinations_.close_all() || !delivered) return 1;
  text_ = std::vector<char>();
  ctrl_ = std::vector<char>();
  if (kept_ > 0) {
    // Creating the area anew would destroy the copies kept in it; the delivered ones go instead.
    if (remove_delivered_copies(staging_) != 0) return 1;
    return close_staging() ? 0 : 1;
  }
  if (!close_staging()) return 1;
  return create_staging_area_anew(*staging_path);
}

bool flush::close_staging() {
  void* area = staging_;
  staging_ = nullptr;
  return close_staging_area(area) == 0;
}

// Copies marked as delivered arrived in an earlier run; the messages count the others only. The
// staging area is walked one message after the other, each opened by its number: the flush
// itself adds and removes nothing before its end.
bool flush::deliver_all(std::int32_t count) {
  std::int32_t ordinal = 0;
  for (std::int32_t number = 1; number <= count; ++number) {
    void* msg = msgbase::open_message(staging_, MSG_MODE_READ, number);
    if (msg != nullptr && copy_delivered(msg) == 1) {
      (void)msgbase::close_message(msg);
      continue;
    }
    if (ordinal == 0) {
      if (!make_room(buffer_size, buffer_size - 1)) {
        if (msg != nullptr) (void)msgbase::close_message(msg);
        return false;
      }
      std::fputs("\nKelvor: writing my messages ...\n", stdout);
    }
    const bool done = deliver(msg, ++ordinal);
    if (msg != nullptr) (void)msgbase::close_message(msg);
    if (!done) return false;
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

// The staged message `msg` (null when it could not be opened), the ordinal-th copy still to
// deliver; the messages name copies by the ordinal. Once stored in its destination it is marked
// as delivered.
bool flush::deliver(void* msg, std::int32_t ordinal) {
  const bool first = ordinal == 1;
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
  if (msgbase::set_message_mark(msg, delivered_mark) != 0) {
    std::printf(
        "\nKelvor: Couldn't mark staged message %ld as delivered; the next run delivers it "
        "again.\n",
        static_cast<long>(ordinal));
    return false;
  }
  return true;
}

// The area is opened as SQUISH.CFG spells its path; the messages name it as the copy does.
bool flush::write_copy(bool first, const areanmes_struct& area, std::string_view staged_path,
                       const char* ctrl, std::size_t ctrl_len) {
  void* destination = destinations_.find(area.path);
  if (destination == nullptr) {
    if (!destinations_.room()) return false;
    destination = destinations_.open(area.path);
  }
  if (destination == nullptr) {
    if (first) {
      std::fputs("\nKelvor: Couldn't open dest area for copie.\n", stdout);
    } else {
      std::printf("\nKelvor: Couldn't open dest area %.*s for copie.\n",
                  static_cast<int>(staged_path.size()), staged_path.data());
    }
    return false;
  }
  void* msg = msgbase::open_message(destination, MSG_MODE_CREATE, 0);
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
  return true;
}

}  // namespace

std::int32_t flush_staging_area() {
  flush f;
  return f.run();
}

}  // namespace kelvor
