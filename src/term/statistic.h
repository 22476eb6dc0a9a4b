// The close of a run that went well: the statistic of the run counters (only when a message was
// processed) and the end banner, both to standard output.
#pragma once

#include <cstdint>

namespace kelvor {

struct run_totals {
  std::int32_t processed, moved, killed, copied, readdressed;
};

void print_statistic(const run_totals& totals);
void print_end_banner();

}  // namespace kelvor
