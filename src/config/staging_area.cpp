#include "config/staging_area.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "config/staged_destination.h"
#include "config/staging_recovery.h"
#include "msgbase/msgbase.h"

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

void report_not_removed(std::int32_t number) {
  std::printf("\nKelvor: Couldn't remove delivered message %ld from KELVORAREA.\n",
              static_cast<long>(number));
}

int remove_delivered_copies(void* staging, delivery_record& record) {
  const std::vector<std::int32_t> numbers = record.delivered_numbers();
  if (!numbers.empty()) {
    if (!record.begin_removal(msgbase::message_count(staging))) {
      report_not_removed(numbers.back());
      return 1;
    }
    // Highest first: a delivered copy never moves before it is killed, so the message count
    // alone tells a later run which ones are gone.
    for (auto number = numbers.rbegin(); number != numbers.rend(); ++number) {
      if (msgbase::kill_message(staging, *number) != 0) {
        report_not_removed(*number);
        return 1;
      }
      record.forget(*number);
    }
  }
  // A record left behind lists only copies that are gone, which is what an absent one says.
  (void)record.remove();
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

staged_census take_census(void* staging, std::int32_t count, const configuration& cfg,
                          const delivery_record& record) {
  staged_census census;
  std::vector<char> ctrl;
  for (std::int32_t number = 1; number <= count; ++number) {
    if (record.delivered(number)) continue;
    void* msg = msgbase::open_message(staging, MSG_MODE_READ, number);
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

// The copies of an earlier run that are still to be delivered, after the removal of delivered
// ones that a run cut short was finished.
bool take_stock(void* staging, const configuration& cfg, staged_census& census) {
  std::int32_t count = msgbase::message_count(staging);
  delivery_record record(*cfg.staging_path);
  if (!record.load(count)) return false;
  if (record.removing()) {
    if (remove_delivered_copies(staging, record) != 0) return false;
    count = msgbase::message_count(staging);
  }
  census = take_census(staging, count, cfg, record);
  return true;
}

}  // namespace

int prepare_staging_area(configuration& cfg) {
  const std::string& staging_path = *cfg.staging_path;
  if (void* existing = msgbase::open_area(staging_path.c_str(), AREA_MODE_OPEN)) {
    const std::int32_t count = msgbase::message_count(existing);
    if (count > 0) {
      // Creating the area anew would destroy copies that are the only ones left.
      staged_census census;
      const bool taken = take_stock(existing, cfg, census);
      if (close_staging_area(existing) != 0 || !taken) return 1;
      announce(census, first_area_of_type(cfg, BADAREA) != nullptr);
      return 0;
    }
    if (close_staging_area(existing) != 0) return 1;
    if (count < 0) return report_staging_count_unknown();
  } else if (staging_area_has_files(staging_path)) {
    // Damaged, not missing: creating it anew would destroy the copies it still holds.
    std::vector<std::string> controls;
    if (recover_staging_area(staging_path, controls) != 0) return 1;
    cfg.staging_damaged = true;
    staged_census census;
    for (const std::string& ctrl : controls) count_copy(census, ctrl.c_str(), cfg);
    announce(census, first_area_of_type(cfg, BADAREA) != nullptr);
    return 0;
  }
  // A record beside an empty staging area is about copies that are gone; new ones would be
  // taken for them.
  if (delivery_record(staging_path).discard() != 0) return 1;
  return create_staging_area_anew(staging_path);
}

}  // namespace kelvor
