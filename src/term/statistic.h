// The close of a run that went well: the statistic of the run counters (only when a message was
// processed) and the end banner, both to standard output. Reads the run state, changes nothing.
#pragma once

namespace kelvor {

void print_statistic();
void print_end_banner();

}  // namespace kelvor
