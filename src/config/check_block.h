// The check at the closing brace of a rule block: is the rule complete for its action? On
// refusal the action's two texts have been printed (the second without a line feed) and the
// result is 1; 0 accepts the block. The rule is not changed.
#pragma once

#include "config/config.h"

namespace kelvor {

[[nodiscard]] int check_block(const kstruct& rule, std::uint32_t action, unsigned line,
                              const configuration& cfg);

}  // namespace kelvor
