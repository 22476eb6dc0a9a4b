// The rule list: rules are put at its front as their blocks open, so while KELVOR.CFG is read it
// holds them newest first; sort_rules then orders it by action (READDRESS, COPY, MOVE, KILL),
// keeping that order among rules of the same action. The records live in cfg.rule_list.
#pragma once

#include "config/config.h"

namespace kelvor {

// A zero-filled rule with the given action at the front of the list; nothing when memory ran
// out (the block keyword's message has then been printed).
[[nodiscard]] kstruct* add_rule(configuration& cfg, std::uint32_t action);

void sort_rules(configuration& cfg);

}  // namespace kelvor
