#include "staging/staging_area.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/area_files.h"
#include "msgbase/file_lock.h"
#include "msgbase/msgbase.h"
#include "staging/staged_destination.h"
#include "staging/staging_recovery.h"

namespace kelvor {

int close_staging_area(void* area) {
  if (msgbase::close_area(area) == 0) return 0;
  std::fputs("\nKelvor: Error closing KELVORAREA.\n", stdout);
  return 1;
}

int report_staging_count_unknown() {
  std::fputs("\nKelvor: Couldn't get msgnumber in KELVOR TMP area.\n", stdout);
  return 1;
}

int copy_delivered(void* msg) {
  const std::int32_t mark = msgbase::message_mark(msg);
  if (mark < 0) return -1;
  return mark == delivered_mark ? 1 : 0;
}

int remove_delivered_copies(void* staging) {
  // Highest first: the index records behind a killed copy move up, and there are fewer of them.
  for (std::int32_t number = msgbase::message_count(staging); number >= 1; --number) {
    void* msg = msgbase::open_message(staging, MSG_MODE_READ, number);
    const int delivered = msg != nullptr ? copy_delivered(msg) : -1;
    if (msg != nullptr) (void)msgbase::close_message(msg);
    if (delivered == 0) continue;
    if (delivered < 0 || msgbase::kill_message(staging, number) != 0) {
      // It stays marked: the next delivery skips it and tries again.
      std::printf("\nKelvor: Couldn't remove delivered message %ld from KELVORAREA.\n",
                  static_cast<long>(number));
      return 1;
    }
  }
  return 0;
}

int create_staging_area_anew(const std::string& staging_path) {
  void* fresh = msgbase::open_area(staging_path.c_str(), AREA_MODE_CREATE);
  if (fresh == nullptr) {
    std::fputs("\nKelvor: Couldn't clean KELVOR AREA.\n", stdout);
    return 1;
  }
  return close_staging_area(fresh);
}

void release_staging_area(configuration& cfg) { cfg.staging_lock.reset(); }

namespace {

// What the copies an earlier run left in the staging area will meet at this run's end.
struct staged_census {
  long deliverable = 0;  // to an area of SQUISH.CFG (or unreadable here: the flush will say)
  long held = 0;         // naming no area of SQUISH.CFG, or a path that fits two
  std::string first_held;
};

// ctrl is a staged copy's control information, zero-terminated; null when it cannot be read.
void count_copy(staged_census& census, const char* ctrl, const configuration& cfg) {
  if (ctrl == nullptr) {
    ++census.deliverable;
    return;
  }
  const staged_destination staged = read_destination(ctrl);
  if (staged.remainder != nullptr && find_destination_area(cfg, staged.path).area != nullptr) {
    ++census.deliverable;
  } else if (census.held++ == 0) {
    census.first_held = staged.path;
  }
}

// The copies still to deliver; those marked as delivered arrived in an earlier run.
staged_census take_census(void* staging, std::int32_t count, const configuration& cfg) {
  staged_census census;
  std::vector<char> ctrl;
  for (std::int32_t number = 1; number <= count; ++number) {
    void* msg = msgbase::open_message(staging, MSG_MODE_READ, number);
    if (msg != nullptr && copy_delivered(msg) == 1) {
      (void)msgbase::close_message(msg);
      continue;
    }
    const std::int32_t ctrl_len = msg != nullptr ? msgbase::message_ctrl_length(msg) : -1;
    bool read = false;
    if (ctrl_len >= 0) {
      ctrl.assign(static_cast<std::size_t>(ctrl_len) + 1, '\0');
      read = msgbase::read_message(msg, nullptr, 0, 0, nullptr, ctrl_len, ctrl.data()) != -1;
    }
    if (msg != nullptr) (void)msgbase::close_message(msg);
    count_copy(census, read ? ctrl.data() : nullptr, cfg);
  }
  return census;
}

void announce(const staged_census& census, bool bad_area) {
  if (census.deliverable == 1) {
    std::fputs(
        "\nKelvor: 1 undelivered copy from an earlier run will be delivered at the end of this "
        "run.\n",
        stdout);
  } else if (census.deliverable > 1) {
    std::printf(
        "\nKelvor: %ld undelivered copies from an earlier run will be delivered at the end of "
        "this run.\n",
        census.deliverable);
  }
  if (census.held == 0) return;
  const char* first = census.first_held.c_str();
  if (bad_area) {
    if (census.held == 1) {
      std::printf(
          "\nKelvor: 1 copy from an earlier run names no area of SQUISH.CFG (%s); it goes to the "
          "bad-messages area at the end of this run.\n",
          first);
    } else {
      std::printf(
          "\nKelvor: %ld copies from an earlier run name no area of SQUISH.CFG (first: %s); they "
          "go to the bad-messages area at the end of this run.\n",
          census.held, first);
    }
  } else if (census.held == 1) {
    std::printf(
        "\nKelvor: 1 copy waits in KELVORAREA for an area that SQUISH.CFG does not have (%s).\n",
        first);
  } else {
    std::printf(
        "\nKelvor: %ld copies wait in KELVORAREA for an area that SQUISH.CFG does not have "
        "(first: %s).\n",
        census.held, first);
  }
}

int take_lock(configuration& cfg) {
  if (cfg.staging_lock) return 0;  // taken by the caller already
  const std::string lock_path = *cfg.staging_path + ".lock";
  const unsigned wait = msgbase::lock_wait_seconds();
  std::string why;
  switch (msgbase::file_lock::take(lock_path, wait, cfg.staging_lock, why)) {
    case msgbase::file_lock::outcome::held:
    case msgbase::file_lock::outcome::no_folder:  // creating the area will fail and say so
      return 0;
    case msgbase::file_lock::outcome::busy:
      std::printf(
          "\nKelvor: KELVORAREA %s is in use by another run (%s is locked); gave up after %u "
          "seconds.\n",
          cfg.staging_path->c_str(), lock_path.c_str(), wait);
      return 1;
    case msgbase::file_lock::outcome::failed:
      break;
  }
  std::printf("\nKelvor: Couldn't lock KELVORAREA %s (%s: %s).\n", cfg.staging_path->c_str(),
              lock_path.c_str(), why.c_str());
  return 1;
}

// An earlier version kept delivery marks in "<path>.delivered", naming copies by their number:
// a restored backup or another program's kill made it mark the wrong copies, so it is never
// used. Beside copies it is set aside, and the copies it marked may arrive a second time;
// beside no copy it speaks of copies that are gone.
constexpr std::size_t old_record_header = 16;
constexpr std::size_t old_record_slot = 5;

long old_record_marks(const std::string& name) {
  const auto bytes = msgbase::read_whole_file(name);
  if (!bytes || bytes->size() < old_record_header) return -1;
  long marks = 0;
  for (std::size_t at = old_record_header; at + old_record_slot <= bytes->size();
       at += old_record_slot) {
    marks += (*bytes)[at + old_record_slot - 1] == 1 ? 1 : 0;
  }
  return marks;
}

void settle_old_record(configuration& cfg, bool copies_wait) {
  const std::string name = *cfg.staging_path + ".delivered";
  // Only a plain file can be such a record; whatever else stands there is not Kelvor's.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(name, ec))) return;
  if (!copies_wait) {
    if (std::remove(name.c_str()) == 0) return;
    std::printf("\nKelvor: Couldn't remove %s.\n", name.c_str());
    cfg.fail_at_end = true;
    return;
  }
  cfg.fail_at_end = true;
  const long marks = old_record_marks(name);
  const std::optional<std::string> aside = msgbase::set_file_aside(name, ".old");
  const std::string where = aside ? "was set aside as " + *aside : "couldn't be set aside";
  const std::string count = marks >= 0 ? std::to_string(marks) + " " : std::string();
  std::printf(
      "\nKelvor: %s is the delivery record of an earlier version; it %s and is not used. The "
      "%scopies it marks as delivered may arrive a second time.\n",
      name.c_str(), where.c_str(), count.c_str());
}

}  // namespace

int prepare_staging_area(configuration& cfg) {
  const std::string& staging_path = *cfg.staging_path;
  if (take_lock(cfg) != 0) return 1;
  if (void* existing = msgbase::open_area(staging_path.c_str(), AREA_MODE_OPEN)) {
    const std::int32_t count = msgbase::message_count(existing);
    if (count > 0) {
      // Creating the area anew would destroy copies that are the only ones left.
      settle_old_record(cfg, true);
      const staged_census census = take_census(existing, count, cfg);
      if (close_staging_area(existing) != 0) return 1;
      announce(census, first_area_of_type(cfg, BADAREA) != nullptr);
      return 0;
    }
    if (close_staging_area(existing) != 0) return 1;
    if (count < 0) return report_staging_count_unknown();
  } else if (staging_area_has_files(staging_path)) {
    // Damaged, not missing: creating it anew would destroy the copies it still holds.
    std::vector<std::string> controls;
    const recovery recovered = recover_staging_area(staging_path, controls);
    if (recovered == recovery::failed) return 1;
    if (recovered == recovery::staged_again) {
      settle_old_record(cfg, true);
      cfg.fail_at_end = true;
      staged_census census;
      for (const std::string& ctrl : controls) count_copy(census, ctrl.c_str(), cfg);
      announce(census, first_area_of_type(cfg, BADAREA) != nullptr);
      return 0;
    }
    // Without a single frame it never held a copy: a creation cut short.
  }
  settle_old_record(cfg, false);
  return create_staging_area_anew(staging_path);
}

}  // namespace kelvor
