// The reader of KELVOR.CFG: every block becomes a rule at the front of cfg.rule_list, checked
// at its closing brace, with the line of its keyword. The first error ends the reading with 1,
// its message(s) printed; 0 when the whole file was read. The reader's position and open block
// are local to one call. The sysop's tool follows the reading through rule_file_notes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "config/config.h"

namespace kelvor {

// 1 COPY, 2 MOVE, 3 KILL, 4 READDRESS, 0 anything else.
[[nodiscard]] int block_keyword_code(std::string_view token);

struct rule_file_notes {
  // Called after every statement the reader took, with its code (statements.h) and line; the
  // rule shows the statement's value.
  std::function<void(const kstruct& rule, int statement, unsigned line)> on_statement;
  // After an error: the line that its message names, 0 when it names none.
  unsigned error_line = 0;
};

// Sets cfg.kelvor_cfg_path.
[[nodiscard]] int read_rule_file(const std::string& kelvor_cfg_path, configuration& cfg,
                                 rule_file_notes* notes = nullptr);

}  // namespace kelvor
