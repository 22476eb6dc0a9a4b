/*
 * Reads the area table first, since the rule reader looks areas up in it, then the rules, and
 * prepares the staging area last; the first step that fails ends the reading with 1, leaving
 * config() partly filled.
 */
#include "config/read_config.h"

#include <cstdlib>

#include "config/area_table.h"
#include "config/candidates.h"
#include "config/config.h"
#include "config/prefilter.h"
#include "config/rule_file.h"
#include "config/rule_list.h"
#include "config/rule_matching.h"
#include "staging/staged_destination.h"
#include "staging/staging_area.h"

namespace kelvor {

config_paths locate_config_files(const char* squish_env) {
  if (squish_env == nullptr) return {"SQUISH.CFG", "KELVOR.CFG"};
  const std::string squish_cfg = squish_env;
  // Cut behind the last separator of either kind; with none, the rule file is looked for in the
  // current directory.
  const std::size_t cut = squish_cfg.find_last_of("\\/");
  // For "C:\SQ\SQUISH.CFG" the cut is 5, so the 6 characters kept are "C:\SQ\", separator
  // included.
  std::string kelvor_cfg = cut == std::string::npos ? std::string() : squish_cfg.substr(0, cut + 1);
  kelvor_cfg += "KELVOR.CFG";
  return {squish_cfg, kelvor_cfg};
}

int read_areas(const config_paths& paths, configuration& cfg) {
  return read_area_table(paths.squish_cfg, cfg);
}

int read_rules(const config_paths& paths, configuration& cfg, rule_file_notes* notes) {
  if (read_rule_file(paths.kelvor_cfg, cfg, notes) != 0) return 1;
  // The prefilter takes its rule numbers from the origin index, so it is built last, once the
  // rules have their final order.
  sort_rules(cfg);
  prepare_rule_matching(cfg);
  index_rule_candidates(cfg);
  build_rule_prefilter(cfg);
  return 0;
}

int read_config() {
  configuration& cfg = config();
  cfg = configuration{};
  const config_paths paths = locate_config_files(std::getenv("SQUISH"));
  if (read_areas(paths, cfg) != 0) return 1;
  report_ambiguous_paths(cfg);
  if (read_rules(paths, cfg) != 0) return 1;
  if (prepare_staging_area(cfg) != 0) return 1;
  return 0;
}

}  // namespace kelvor
