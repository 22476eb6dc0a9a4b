// A staging area that exists but no longer opens is never made anew over its copies: its files
// are set aside under names that replace nothing, every copy that can still be read whole is
// staged again in an area made anew, and the run is marked to end with a failure status. The
// texts about a damaged staging area are composed here alone.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "msgbase/salvage.h"

namespace kelvor {

// What was found damaged, as the report of a recovery names it ("its index is missing").
[[nodiscard]] const char* damage_text(msgbase::area_damage damage);

// True when the area's data file exists, so that it holds, or may hold, copies.
[[nodiscard]] bool staging_area_has_files(const std::string& staging_path);

// The copies of a damaged staging area's data file that a recovery stages again: those that
// can be read whole and were not delivered yet.
[[nodiscard]] std::vector<msgbase::salvaged_copy> copies_to_recover(
    std::span<const unsigned char> sqd);

// A data file without a frame beside no index: the area's creation was cut short between the
// two files, and it never held a copy.
[[nodiscard]] bool creation_cut_short(const std::string& staging_path,
                                      std::span<const unsigned char> sqd);

enum class recovery {
  staged_again,  // the copies were recovered into an area made anew, the damage reported
  no_copies,     // no frame in the data file and no index record: the area never held a copy;
                 // nothing was touched or printed
  failed,        // printed; the area's files are left as they were (or where the text says)
};

// Recovers the copies of a staging area that does not open, with the control information of
// each copy staged again, in staging order.
[[nodiscard]] recovery recover_staging_area(const std::string& staging_path,
                                            std::vector<std::string>& staged_controls);

}  // namespace kelvor
