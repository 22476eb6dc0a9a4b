// The run's frame behind the entry points: starting the run state, the one reading of the
// configuration with its console texts, and the end of a run whose configuration failed.
// Results are the entry points' own codes (0, or 1 where the entry point defines a failure).
#pragma once

#include <cstdint>

#include "binary_interface.h"

namespace kelvor {

// Printed after a faulty configuration, in code page 437, ending with the bell.
extern const char warning_box[];

// FEATUREINIT: flags, counters, the notice buffer and the keyword at offset 2.
[[nodiscard]] std::int32_t start_run(init_record* record);

// FEATURECONFIG: reads the configuration on the first call; an inactive run after a failure.
[[nodiscard]] std::int32_t configure_once();

// FEATURETERM: the reminder on an inactive run, the end-of-run work on an active one.
[[nodiscard]] std::int32_t end_run();

}  // namespace kelvor
