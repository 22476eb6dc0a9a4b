// The reader of KELVOR.CFG: every block becomes a rule at the front of cfg.rule_list, checked
// at its closing brace. The first error ends the reading with 1, its message(s) printed; 0 when
// the whole file was read. The reader's position and open block are local to one call.
#pragma once

#include <string>
#include <string_view>

#include "config/config.h"

namespace kelvor {

// 1 COPY, 2 MOVE, 3 KILL, 4 READDRESS, 0 anything else.
[[nodiscard]] int block_keyword_code(std::string_view token);

[[nodiscard]] int read_rule_file(const std::string& kelvor_cfg_path, configuration& cfg);

}  // namespace kelvor
