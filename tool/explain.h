// kelvor explain: for every message of the inbound (or only the Nth of each packet), what the
// module would see (area, from, to, subject, MSGID), every rule it would try in precedence order
// with the first test each failed, the rule that decides and what acting would do. Text, or one
// JSON object per line and message. Nothing is written. Returns the exit status: 0, 1 when
// an input could not be read whole, 2 when the configuration is refused.
#pragma once

#include <string>
#include <vector>

namespace kelvor_tool {

[[nodiscard]] int run_explain(const std::string& squish_cfg, const std::vector<std::string>& inputs,
                              bool json, unsigned only_index);

}  // namespace kelvor_tool
