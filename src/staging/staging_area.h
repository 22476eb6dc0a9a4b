// The staging area: taken for the run and made ready at configuration, written by the staging
// writer, delivered and emptied at the end of the run. Copies that an earlier run staged but
// never delivered (a crash, or a delivery that stopped on an error) are kept for this run's
// delivery. Whether a copy was delivered is kept in the copy itself, as the frame mark of its
// message, so it travels with the copy whatever happens to the messages around it, and a
// staging area restored from a backup carries its own marks. An empty or missing staging area
// is created anew and empty, and a damaged one has its copies recovered (staging_recovery.h).
// Each operation returns 0, or 1 after printing what went wrong; the texts about the staging
// area are composed here alone, those about a damaged one there.
#pragma once

#include <cstdint>
#include <string>

#include "config/config.h"

namespace kelvor {

// The frame mark of a staged copy that has reached its destination.
inline constexpr std::uint8_t delivered_mark = 1;

// Takes the staging area for the run (its lock file, "<path>.lock", held in cfg.staging_lock
// until release_staging_area; a caller may have taken it already), then makes it ready: announces
// the copies an earlier run left, also those recovered from a damaged staging area: those that this
// run's end will deliver, and apart from them those that name no area of SQUISH.CFG. Requires
// cfg.staging_path.
[[nodiscard]] int prepare_staging_area(configuration& cfg);

// Lets other runs have the staging area again.
void release_staging_area(configuration& cfg);

// Creates the staging area anew and empty.
[[nodiscard]] int create_staging_area_anew(const std::string& staging_path);

// Closes a handle on the staging area.
[[nodiscard]] int close_staging_area(void* area);

// The staging area's handle shows no message count.
[[nodiscard]] int report_staging_count_unknown();

// Whether the staged copy open as `msg` was delivered: true, false, or -1 when the mark
// cannot be read.
[[nodiscard]] int copy_delivered(void* msg);

// Kills the copies marked as delivered from the open staging area, highest number first: the
// end of a delivery that leaves copies staged. A removal cut short leaves marked copies, which
// the next delivery skips and removes.
[[nodiscard]] int remove_delivered_copies(void* staging);

}  // namespace kelvor
