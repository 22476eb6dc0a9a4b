// The whole configuration of a run: SQUISH.CFG (named by the environment variable SQUISH, else
// in the current directory) for the areas and the staging area, KELVOR.CFG beside it for the
// rules, then the rule order and the staging area. Replaces config() with what it reads.
// Returns 0 when the configuration is complete, 1 after an error that has been printed.
#pragma once

#include <string>

namespace kelvor {

struct config_paths {
  std::string squish_cfg;
  std::string kelvor_cfg;
};

// SQUISH.CFG is the whole value of SQUISH; KELVOR.CFG sits in the same directory.
[[nodiscard]] config_paths locate_config_files(const char* squish_env);

[[nodiscard]] int read_config();

}  // namespace kelvor
