// The traps of a configuration that the module accepts: rules that can never act, copies that go
// where they should not, values that never match what they seem to. Every finding is a warning
// at the line of the statement (or block, or SQUISH.CFG line) it is about, in file order,
// SQUISH.CFG first.
#pragma once

#include <array>
#include <unordered_map>
#include <vector>

#include "config/config.h"
#include "config/rule_file.h"
#include "findings.h"

namespace kelvor_tool {

// The lines of the statements, learnt while the module's reader reads KELVOR.CFG: for each
// rule, the line of the last statement of each kind (the value in force).
class statement_lines {
 public:
  // Notes to hand to the reader; they refer to this object, which must outlive the reading.
  [[nodiscard]] kelvor::rule_file_notes notes();
  // 0 when the block has no such statement.
  [[nodiscard]] unsigned line(const kelvor::kstruct& rule, int statement) const;

 private:
  std::unordered_map<const kelvor::kstruct*, std::array<unsigned, 12>> lines_;
};

[[nodiscard]] std::vector<finding> lint(const kelvor::configuration& cfg,
                                        const statement_lines& lines);

}  // namespace kelvor_tool
