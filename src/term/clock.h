// The clock that the end of the run reads (the birthday step). By default the system clock;
// tests install a time source of their own. Plain run data, set and read on the host's thread.
#pragma once

#include <ctime>

namespace kelvor {

using time_source = std::time_t (*)();

// Replaces the system clock; nullptr restores it.
void set_time_source(time_source source);

[[nodiscard]] std::time_t current_time();

}  // namespace kelvor
