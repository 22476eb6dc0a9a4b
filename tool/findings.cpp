#include "findings.h"

#include "json.h"

namespace kelvor_tool {

std::string finding_line(const finding& f) {
  std::string out = f.file;
  if (f.line != 0) out += ":" + std::to_string(f.line);
  out += f.error ? ": error: " : ": warning: ";
  return out + f.message;
}

std::string findings_json(const std::vector<finding>& findings) {
  json_writer json;
  json.begin_array();
  for (const finding& f : findings) {
    json.begin_object().key("file").value(f.file).key("line");
    // The key "line" is already written, so exactly one value, the number or null, must follow.
    if (f.line != 0) {
      json.number(f.line);
    } else {
      json.null();
    }
    json.key("severity").value(f.error ? "error" : "warning");
    json.key("code").value(f.code).key("message").value(f.message).end_object();
  }
  json.end_array();
  return json.text();
}

}  // namespace kelvor_tool
