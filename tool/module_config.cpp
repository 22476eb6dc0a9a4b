/*
 * Runs the module's reader with its printed output captured and turns a refusal into one finding.
 * Areas are read before rules, and a failure in the first ends the reading. Whatever the reader
 * printed is squeezed into one line by one_line, which the linter uses too.
 */
#include "module_config.h"

#include <cstdio>
#include <cstdlib>

#include "captured_output.h"
#include "config/read_config.h"

namespace kelvor_tool {

std::string locate_squish_cfg(const std::string& option) {
  if (!option.empty()) return option;
  const char* env = std::getenv("SQUISH");
  // A variable that is set but empty counts as unset.
  return env != nullptr && *env != '\0' ? env : "SQUISH.CFG";
}

std::string one_line(const std::string& printed) {
  constexpr std::string_view blanks = " \t\r\n\a";
  constexpr std::string_view prefix = "Kelvor: ";
  std::string out;
  std::size_t start = 0;
  while (start <= printed.size()) {
    std::size_t end = printed.find('\n', start);
    if (end == std::string::npos) end = printed.size();
    std::string_view line = std::string_view(printed).substr(start, end - start);
    start = end + 1;
    const std::size_t first = line.find_first_not_of(blanks);
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(blanks) + 1 - first);
    if (line.starts_with(prefix)) line.remove_prefix(prefix.size());
    if (!out.empty()) {
      const char last = out.back();
      out += last == '.' || last == '!' || last == ':' ? " " : ". ";
    }
    out += line;
  }
  return out;
}

std::optional<finding> read_module_config(const std::string& squish_cfg, kelvor::configuration& cfg,
                                          kelvor::rule_file_notes* notes) {
  cfg = kelvor::configuration{};
  const kelvor::config_paths paths = kelvor::locate_config_files(squish_cfg.c_str());
  kelvor::rule_file_notes own_notes;
  // Gives the error path below an error_line to read even when the caller wants no notes.
  if (notes == nullptr) notes = &own_notes;
  const auto refused = [](const std::string& file, unsigned line, const std::string& printed) {
    return finding{file, line, true, "config", one_line(printed)};
  };
  {
    captured_output printed;
    if (kelvor::read_areas(paths, cfg) != 0) return refused(paths.squish_cfg, 0, printed.take());
  }
  captured_output printed;
  if (kelvor::read_rules(paths, cfg, notes) != 0) {
    return refused(paths.kelvor_cfg, notes->error_line, printed.take());
  }
  return std::nullopt;
}

bool read_module_config_or_say(const std::string& squish_cfg, kelvor::configuration& cfg) {
  const std::optional<finding> refused = read_module_config(squish_cfg, cfg);
  if (refused) std::fprintf(stderr, "%s\n", finding_line(*refused).c_str());
  return !refused;
}

}  // namespace kelvor_tool
