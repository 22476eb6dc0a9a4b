// Acting on a decision: the notices, the staged copies, the run counters and the host's taken
// flag. Returns 0 when the message was handled, 1 when a staged copy could not be made (the
// failure has been printed; nothing is counted and the message is not taken).
#pragma once

#include <cstdint>

#include "binary_interface.h"
#include "toss/decide.h"

namespace kelvor {

// REQUIRES: d.rule and d.origin are set.
std::int32_t act(const decision& d, const tossed_message& m, toss_record& record);

// Where a readdressed copy goes: NEWAREA's path, else the first area whose tag begins with the
// tossed area's tag; null when there is none (the message is then tossed as usual).
[[nodiscard]] const std::string* readdress_path(const configuration& cfg, const kstruct& rule,
                                                const tossed_message& m);

}  // namespace kelvor
