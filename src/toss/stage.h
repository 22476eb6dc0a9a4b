// The staging writer: puts one copy of a tossed message into the staging area, with the path of
// its destination area in front of its control information, for the flush at the end of the run.
// Layout of a staged copy: the header as given; the notice followed by the message text (only
// the text with option c); control information "\x01ORGAREA: <PATH> " (with option k followed by
// "\x01AREA:<TAG>"), both upper-cased, then the tossed control information, written without a
// terminating zero. Returns 0, or 1 after a failure (printed, except for absent texts).
#pragma once

#include <cstdint>

#include "binary_interface.h"

namespace kelvor {

[[nodiscard]] std::int32_t stage_message(const char* destination_path, const char* notice,
                                         const char* text, const char* area_tag,
                                         const char* ctrlinfo, const msg_header& header,
                                         std::uint32_t options);

}  // namespace kelvor
