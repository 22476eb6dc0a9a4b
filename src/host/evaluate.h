// Rule evaluation: the body of FEATURETOSSMSG. Tries the rules on one tossed message; the first
// rule that matches acts (COPY, MOVE, KILL, READDRESS). Returns 0 when the message was handled,
// 1 when a staged copy could not be made (the failure has been printed).
#pragma once

#include <cstdint>

#include "binary_interface.h"

namespace kelvor {

std::int32_t evaluate_message(toss_record* record);

}  // namespace kelvor
