// The module's configuration as the tool reads it: SQUISH.CFG found as the tosser finds it, and
// SQUISH.CFG and KELVOR.CFG read by the module's own reader, in its order and with its checks,
// but without preparing the staging area (which writes). The reader prints its errors; they
// come back here as a finding with the reader's text, the file and the line the text names.
#pragma once

#include <optional>
#include <string>

#include "config/config.h"
#include "config/rule_file.h"
#include "findings.h"

namespace kelvor_tool {

// -c's value when given, else the environment's SQUISH when set and not empty, else
// ./SQUISH.CFG.
[[nodiscard]] std::string locate_squish_cfg(const std::string& option);

// Replaces `cfg`. Nothing when the configuration is complete; `notes` follow the reading of
// KELVOR.CFG.
[[nodiscard]] std::optional<finding> read_module_config(const std::string& squish_cfg,
                                                        kelvor::configuration& cfg,
                                                        kelvor::rule_file_notes* notes = nullptr);

// As read_module_config, for the commands that go on only with a complete configuration: a
// refusal is printed to standard error as its finding line, and the result is false.
[[nodiscard]] bool read_module_config_or_say(const std::string& squish_cfg,
                                             kelvor::configuration& cfg);

// The reader's printed text as one line: its lines without the "Kelvor: " in front, joined.
[[nodiscard]] std::string one_line(const std::string& printed);

}  // namespace kelvor_tool
