// The staging area: made ready at configuration, written by the staging writer, delivered and
// emptied at the end of the run. Copies that an earlier run staged but never delivered (a crash,
// or a delivery that stopped on an error) are kept for this run's delivery, and those its
// delivery record marks as delivered are left out (delivery_record.h); an empty or missing
// staging area is created anew and empty, and a damaged one has its copies recovered
// (staging_recovery.h). Each operation returns 0, or 1 after printing what went wrong; the texts
// about the staging area are composed here alone, those about a damaged one there.
#pragma once

#include <cstdint>
#include <string>

#include "config/config.h"
#include "config/delivery_record.h"

namespace kelvor {

// Announces the copies an earlier run left, also those recovered from a damaged staging area:
// those that this run's end will deliver, and apart from them those that name no area of
// SQUISH.CFG. Requires cfg.staging_path.
[[nodiscard]] int prepare_staging_area(configuration& cfg);

// Creates the staging area anew and empty.
[[nodiscard]] int create_staging_area_anew(const std::string& staging_path);

// Closes a handle on the staging area.
[[nodiscard]] int close_staging_area(void* area);

// The staging area's handle shows no message count.
[[nodiscard]] int report_staging_count_unknown();

// Kills the copies that the record marks as delivered from the open staging area, highest number
// first, then removes the record: the end of a delivery that leaves copies staged, or of such an
// end that was cut short.
[[nodiscard]] int remove_delivered_copies(void* staging, delivery_record& record);

// The delivered copy `number` stays in the staging area, marked as undelivered.
void report_not_removed(std::int32_t number);

}  // namespace kelvor
