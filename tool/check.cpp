/*
 * Reads the configuration into the shared configuration object, turns either the refusal or the
 * lint results into findings, and prints them with a count. Lint runs only on an accepted
 * configuration, with the statement_lines whose notes were handed to the reader. The closing line
 * and the exit status both rest on whether the first finding is an error.
 */
#include "check.h"

#include <cstdio>
#include <vector>

#include "config/config.h"
#include "exit_status.h"
#include "lint.h"
#include "module_config.h"

namespace kelvor_tool {
namespace {

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int run_check(const std::string& squish_cfg, bool json) {
  kelvor::configuration& cfg = kelvor::config();
  statement_lines lines;
  kelvor::rule_file_notes notes = lines.notes();
  std::vector<finding> findings;
  if (std::optional<finding> refused = read_module_config(squish_cfg, cfg, &notes)) {
    findings.push_back(std::move(*refused));
  } else {
    findings = lint(cfg, lines);
  }
  // A refusal is pushed alone, so the first finding is enough to recognize it.
  const bool errors = !findings.empty() && findings.front().error;
  if (json) {
    std::printf("%s\n", findings_json(findings).c_str());
  } else {
    for (const finding& f : findings) std::printf("%s\n", finding_line(f).c_str());
    if (errors) {
      std::printf("kelvor check: %s; the module would stay inactive\n",
                  counted(findings.size(), "error", "errors").c_str());
    } else {
      std::size_t rules = 0;
      for ([[maybe_unused]] const kelvor::kstruct& rule : cfg.rule_list) ++rules;
      std::printf("kelvor check: %s, %s\n", counted(rules, "rule", "rules").c_str(),
                  counted(findings.size(), "warning", "warnings").c_str());
    }
  }
  // An error gives 2; otherwise no findings give 0 and warnings give 1.
  return errors ? exit_refused : findings.empty() ? exit_ok : exit_warnings;
}

}  // namespace kelvor_tool
