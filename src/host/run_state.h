// The run state that ties one host run together: three flags, five counters and the notice
// buffer. One set per process, plain data, touched only on the host's calling thread.
// FEATUREINIT starts it; FEATURETERM frees the notice buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "toss/notice.h"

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
};

// The process's run state, as it stands after the library was loaded until changed.
run_state& state();

}  // namespace kelvor
