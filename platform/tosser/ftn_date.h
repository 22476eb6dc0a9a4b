// FidoNet DateTime text to the MS-DOS packed date stamp of msg_header. The reader is lenient
// (standard, without seconds, SEAdog, MM/DD/YY forms; any case of month name) and never fails:
// text it cannot read gives 1 Jan 1980 00:00:00, an unknown month name January.
#pragma once

#include <ctime>
#include <string_view>

#include "binary_interface.h"

namespace tosser {

// `text` is read up to its first NUL or its end; two-digit years are placed within 50 years
// of `current_year`.
[[nodiscard]] msg_stamp parse_ftn_date(std::string_view text, int current_year);

// A broken-down time packed into a stamp; fields out of the stamp's range give 1 Jan 1980.
[[nodiscard]] msg_stamp pack_stamp(int year, int month, int day, int hour, int minute, int second);
[[nodiscard]] msg_stamp pack_stamp(const std::tm& t);

}  // namespace tosser
