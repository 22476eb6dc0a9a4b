// The whole configuration of a run: SQUISH.CFG (named by the environment variable SQUISH, else
// in the current directory) for the areas and the staging area, KELVOR.CFG beside it for the
// rules, then the rule order and the staging area. read_config replaces config() with what it
// reads; the steps that only read are open to the sysop's tool, which must not prepare (write)
// the staging area. Each returns 0 when its part is complete, 1 after an error that has been
// printed.
#pragma once

#include <string>

#include "config/config.h"
#include "config/rule_file.h"

namespace kelvor {

struct config_paths {
  std::string squish_cfg;
  std::string kelvor_cfg;
};

// SQUISH.CFG is the whole value of SQUISH; KELVOR.CFG sits in the same directory.
[[nodiscard]] config_paths locate_config_files(const char* squish_env);

// The area table and the staging area's path, from SQUISH.CFG.
[[nodiscard]] int read_areas(const config_paths& paths, configuration& cfg);

// The rules, from KELVOR.CFG, in the order they are tried, and their origin index. Requires the
// area table.
[[nodiscard]] int read_rules(const config_paths& paths, configuration& cfg,
                             rule_file_notes* notes = nullptr);

[[nodiscard]] int read_config();

}  // namespace kelvor
