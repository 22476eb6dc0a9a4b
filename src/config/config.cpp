/*
 * Holds the single configuration, constructed on the first call and shared by reference, and
 * searches its area table by type.
 */
#include "config/config.h"

namespace kelvor {

configuration& config() {
  static configuration the_config;
  return the_config;
}

const areanmes_struct* first_area_of_type(const configuration& cfg, std::int32_t type) {
  const areanmes_struct* found = nullptr;
  for (const areanmes_struct& area : cfg.area_table) {
    if (area.type == type) found = &area;
  }
  return found;
}

}  // namespace kelvor
