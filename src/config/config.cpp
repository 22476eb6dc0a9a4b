#include "config/config.h"

namespace kelvor {

configuration& config() {
  static configuration the_config;
  return the_config;
}

}  // namespace kelvor
