// Getting the staging area ready at configuration. Copies that an earlier run staged but never
// delivered (a crash, or a delivery that stopped on an error) are kept for this run's delivery;
// an empty, missing or unreadable staging area is created anew and empty. Returns 0, or 1 after
// printing why the area could not be made ready.
#pragma once

#include <string>

namespace kelvor {

[[nodiscard]] int prepare_staging_area(const std::string& staging_path);

}  // namespace kelvor
