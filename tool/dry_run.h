// kelvor dry-run: the whole inbound through the module's decision, nothing written: one line for
// every message that would be killed, moved or readdressed, then the totals, the messages each
// rule would take (file order), the copies each destination would receive and the rules that
// would take nothing. Or one JSON object with the counts. Returns the exit status as explain.
#pragma once

#include <string>
#include <vector>

namespace kelvor_tool {

[[nodiscard]] int run_dry_run(const std::string& squish_cfg, const std::vector<std::string>& inputs,
                              bool json);

}  // namespace kelvor_tool
