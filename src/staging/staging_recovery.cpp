/*
 * Rescues the undelivered copies of a staging area that no longer opens. The order in
 * recover_staging_area matters: the data file is read into memory and the damage diagnosed while
 * the files still have their names, then the files are set aside, and only then is an area created
 * under the freed path and filled. A failure before the set-aside changes nothing, and one after
 * it tries to give the files their names back. The control strings reach the caller only when
 * every copy was written.
 */
#include "staging/staging_recovery.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include "msgbase/area_files.h"
#include "msgbase/msgbase.h"
#include "msgbase/salvage.h"
#include "staging/staging_area.h"

namespace kelvor {
namespace {

using msgbase::area_damage;
using msgbase::salvaged_copy;
using msgbase::set_aside_files;

std::string files_text(const set_aside_files& aside) {
  // An empty index name means that only the data file was set aside.
  return aside.index.empty() ? "file is now " + aside.data
                             : "files are now " + aside.data + " and " + aside.index;
}

// Why the copies could not be staged again: the area's files as they were, or the damaged ones
// where they now are when they could not be given their names back.
enum class stop { unreadable, not_set_aside, not_made_anew };

// A null aside says that the files stand under their own names, either because they were never
// moved or because they were put back.
void report_stop(const std::string& path, stop where, const set_aside_files* aside) {
  const char* what = where == stop::unreadable      ? "couldn't be read"
                     : where == stop::not_set_aside ? "couldn't be set aside"
                                                    : "couldn't be made anew";
  const std::string fate =
      aside == nullptr ? std::string("it is left as it was") : "the damaged " + files_text(*aside);
  std::printf("\nKelvor: KELVORAREA %s is damaged and %s; %s.\n", path.c_str(), what, fate.c_str());
}

void report_recovered(const std::string& path, area_damage damage, std::size_t count,
                      const set_aside_files& aside) {
  const std::string recovered = count == 0 ? std::string("no copy could be recovered")
                                : count == 1
                                    ? std::string("1 copy recovered and staged again")
                                    : std::to_string(count) + " copies recovered and staged again";
  std::printf("\nKelvor: KELVORAREA %s was damaged (%s); %s. The damaged %s.\n", path.c_str(),
              damage_text(damage), recovered.c_str(), files_text(aside).c_str());
}

// The message calls take 32-bit signed lengths, so a size above 2147483647 is refused here instead
// of changing its value in the casts below.
bool fits_length(std::size_t n) {
  return n <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
}

// One new message per copy, with its header, control information and text as they were stored.
bool write_copy(void* area, const salvaged_copy& copy) {
  // Checked before the message is created, so that a refused copy leaves no empty message behind.
  if (!fits_length(copy.text.size()) || !fits_length(copy.ctrl.size())) return false;
  void* msg = msgbase::open_message(area, MSG_MODE_CREATE, 0);
  if (msg == nullptr) return false;
  const auto text_len = static_cast<std::int32_t>(copy.text.size());
  const bool written =
      msgbase::write_message(msg, 0, &copy.header, copy.text.data(), text_len, text_len,
                             static_cast<std::int32_t>(copy.ctrl.size()), copy.ctrl.data()) != -1;
  // Closing comes first in the expression so that the handle is released after a failed write too;
  // with the operands swapped, the short circuit would skip it.
  return msgbase::close_message(msg) == 0 && written;
}

// Succeeds only if every copy was written and the area closed without error. An empty list
// succeeds as well and leaves an empty area, which the report words as no copy recovered.
bool stage_again(const std::string& staging_path, const std::vector<salvaged_copy>& copies) {
  void* area = msgbase::open_area(staging_path.c_str(), AREA_MODE_CREATE);
  if (area == nullptr) return false;
  bool written = true;
  for (const salvaged_copy& copy : copies) {
    written = write_copy(area, copy);
    // Stops at the first failure, because a partly filled area counts as failed as a whole.
    if (!written) break;
  }
  return msgbase::close_area(area) == 0 && written;
}

}  // namespace

const char* damage_text(msgbase::area_damage damage) {
  switch (damage) {
    case area_damage::data_cut_short:
      return "its data file is cut short";
    case area_damage::header_damaged:
      return "its header is damaged";
    case area_damage::count_mismatch:
      return "its message count does not match";
    case area_damage::chain_broken:
      return "its frame chain is broken";
    case area_damage::index_missing:
      return "its index is missing";
    case area_damage::index_cut_short:
      return "its index is cut short";
    case area_damage::unknown:
      // Shares the text after the switch with values outside the enumeration.
      break;
  }
  return "it could not be opened";
}

bool staging_area_has_files(const std::string& staging_path) {
  // A file of zero bytes counts as existing; only a negative size means that there is none.
  return msgbase::file_size(msgbase::data_file_of(staging_path)) >= 0;
}

std::vector<salvaged_copy> copies_to_recover(std::span<const unsigned char> sqd) {
  std::vector<salvaged_copy> copies = msgbase::salvage_copies(sqd);
  // Staging a delivered copy again would make it arrive twice.
  std::erase_if(copies, [](const salvaged_copy& copy) { return copy.mark == delivered_mark; });
  return copies;
}

bool creation_cut_short(const std::string& staging_path, std::span<const unsigned char> sqd) {
  // No frame, and no index that could have listed one.
  return !msgbase::holds_a_frame(sqd) &&
         msgbase::file_size(msgbase::index_file_of(staging_path)) <= 0;
}

recovery recover_staging_area(const std::string& staging_path,
                              std::vector<std::string>& staged_controls) {
  // Read before anything is changed, so that a failure leaves the area to the next run as it is.
  const std::optional<std::vector<unsigned char>> data =
      msgbase::read_whole_file(msgbase::data_file_of(staging_path));
  if (!data) {
    report_stop(staging_path, stop::unreadable, nullptr);
    return recovery::failed;
  }
  if (creation_cut_short(staging_path, *data)) return recovery::no_copies;
  // Must run before the set-aside, since it looks up the index size under the original name.
  const area_damage damage =
      msgbase::diagnose_damage(*data, msgbase::file_size(msgbase::index_file_of(staging_path)));
  const std::vector<salvaged_copy> copies = copies_to_recover(*data);

  // Frees the original names, which stage_again needs for the new area.
  const std::optional<set_aside_files> aside = msgbase::set_area_aside(staging_path);
  if (!aside) {
    report_stop(staging_path, stop::not_set_aside, nullptr);
    return recovery::failed;
  }
  if (!stage_again(staging_path, copies)) {
    // Every copy is still in the set-aside files; with their names back, the next run tries
    // again, and nothing is staged twice.
    const bool put_back = msgbase::put_area_back(staging_path, *aside);
    report_stop(staging_path, stop::not_made_anew, put_back ? nullptr : &*aside);
    return recovery::failed;
  }
  report_recovered(staging_path, damage, copies.size(), *aside);
  // Replaces whatever the caller's vector held; on the other outcomes it stays untouched.
  staged_controls.clear();
  for (const salvaged_copy& copy : copies) staged_controls.emplace_back(copy.ctrl);
  return recovery::staged_again;
}

}  // namespace kelvor
