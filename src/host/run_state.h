// The run state that ties one host run together: three flags, five counters, the notice buffer
// and the staging writer. One set per process, touched only on the host's calling thread.
// FEATUREINIT starts it; FEATURETERM closes the staging area and frees the notice buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "toss/notice.h"
#include "staging/stage.h"

namespace kelvor {

struct run_state {
  std::int32_t plugin_active = 1;
  std::int32_t config_pending = 0;
  std::int32_t processed_count = 0;
  std::int32_t moved_count = 0;
  std::int32_t killed_count = 0;
  std::int32_t copied_count = 0;
  std::int32_t readdressed_count = 0;
  std::unique_ptr<char[]> notice_buffer;  // notice_buffer_size bytes while a run is on
  staging_writer staging;                 // holds the staging area open from its first copy
};

// The process's run state, as it stands after the library was loaded until changed.
run_state& state();

}  // namespace kelvor
