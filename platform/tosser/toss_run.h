// One run of the host tosser: read SQUISH.CFG, load and configure the feature modules, toss
// every packet through them into the areas, close the areas, end the modules' run, and only
// then delete the packets whose every message was stored. The result is the exit status:
// 0 all went well, 1 the run finished with failures (each printed), 2 the run could not start
// and nothing was tossed, 75 another run held the site's run lock for longer than this one
// would wait, and nothing was touched.
#pragma once

#include <string>
#include <vector>

namespace tosser {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failures = 1;
inline constexpr int exit_not_started = 2;
inline constexpr int exit_busy = 75;  // the sysexits code for "try again later"

inline constexpr unsigned default_lock_wait_seconds = 60;

struct run_options {
  std::string config_path;  // -c; empty: the environment's SQUISH, else ./SQUISH.CFG
  unsigned lock_wait_seconds = default_lock_wait_seconds;  // -w
  std::vector<std::string> modules;                        // -f, loaded after the FEATURE lines
  std::vector<std::string> inputs;                         // packets and folders of packets
};

[[nodiscard]] int run_toss(const run_options& options);

// Command-line front end: parses the arguments and runs; never throws.
[[nodiscard]] int tosser_main(int argc, char** argv);

}  // namespace tosser
