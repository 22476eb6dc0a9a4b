// What the module's own code prints while the tool runs it: its reader of the configuration
// prints every error to standard output, and the tool shows that text as a finding instead.
// Standard output is sent into an anonymous in-memory file from construction until take(),
// which puts it back and returns the text. Nothing is written to any disk.
#pragma once

#include <string>

namespace kelvor_tool {

class captured_output {
 public:
  captured_output();
  ~captured_output();
  captured_output(const captured_output&) = delete;
  captured_output& operator=(const captured_output&) = delete;

  // Ends the capture; the text printed since construction (empty when nothing could be
  // captured: the text then went to standard output as usual).
  [[nodiscard]] std::string take();

 private:
  int memory_ = -1;
  int saved_stdout_ = -1;
};

}  // namespace kelvor_tool
