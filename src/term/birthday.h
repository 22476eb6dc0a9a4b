// The birthday greeting: when a run that processed more than 10 messages ends normally on
// 17 February (Coordinated Universal Time), one greeting message goes into the netmail area that
// SQUISH.CFG declares first. Prints nothing and reports nothing: an area that cannot be opened
// simply gets no greeting.
#pragma once

#include <cstdint>

namespace kelvor {

void leave_birthday_message(std::int32_t processed_count);

}  // namespace kelvor
