// What `kelvor check` finds, and how a refused configuration is shown by every command: one
// finding per line, "FILE:LINE: warning: message" ("FILE: error: ..." when the message names no
// line), or the JSON array of check --json.
#pragma once

#include <string>
#include <vector>

namespace kelvor_tool {

struct finding {
  std::string file;
  unsigned line = 0;  // 0: the file as a whole
  bool error = false;
  std::string code;  // short name, for scripts
  std::string message;
};

[[nodiscard]] std::string finding_line(const finding& f);

// [{"file": ..., "line": N or null, "severity": ..., "code": ..., "message": ...}, ...]
[[nodiscard]] std::string findings_json(const std::vector<finding>& findings);

}  // namespace kelvor_tool
