/*
 * Answers with the installed time source, or with the system clock while none is set.
 */
#include "term/clock.h"

namespace kelvor {
namespace {

time_source source_in_use = nullptr;

}  // namespace

void set_time_source(time_source source) { source_in_use = source; }

std::time_t current_time() {
  return source_in_use != nullptr ? source_in_use() : std::time(nullptr);
}

}  // namespace kelvor
