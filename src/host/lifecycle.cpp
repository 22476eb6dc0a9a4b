#include "host/lifecycle.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "config/config.h"
#include "config/read_config.h"
#include "host/finish.h"
#include "host/pause.h"
#include "host/run_state.h"
#include "staging/staging_area.h"
#include "text/credits.h"

namespace kelvor {

// Five lines of nine blanks and 57 box bytes: double frame, inner width 55.
const char warning_box[] =
    "\n"
    "         \xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xB5 W A R N I N G \xC6"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB\n"
    "         \xBA      Kelvor: Entries in KELVOR.CFG are incorrect !!!  \xBA\n"
    "         \xBASquish will continue in 15 sec. with Kelvor deactivated\xBA\n"
    "         \xBA        Press Ctrl-C to abort this Squish run.         \xBA\n"
    "         \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC\n"
    "\a";
static_assert(sizeof warning_box == 1 + 5 * 67 + 1 + 1, "five lines of 66 bytes");

namespace {

constexpr unsigned warning_pause_seconds = 15;

}  // namespace

std::int32_t start_run(init_record* record) {
  run_state& s = state();
  s.config_pending = 1;
  s.plugin_active = 1;
  s.processed_count = 0;
  try {
    s.notice_buffer = std::make_unique<char[]>(notice_buffer_size);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  // The keyword and its terminator, nothing more: the rest of the field is the host's.
  if (record != nullptr) {
    std::memcpy(reinterpret_cast<unsigned char*>(record) + offsetof(init_record, keyword),
                module_keyword, sizeof module_keyword);
  }
  return 0;
}

std::int32_t configure_once() {
  run_state& s = state();
  if (s.config_pending == 0) return 0;
  s.config_pending = 0;

  int result = 1;
  try {
    result = read_config();
  } catch (const std::bad_alloc&) {
    std::fputs("\nKelvor: Not enough memory to read the configuration.\n", stdout);
  } catch (...) {
    // Anything else that stopped the reading leaves the configuration just as faulty.
  }
  if (result != 0) {
    std::fputs(warning_box, stdout);
    // The box has to be on the screen while the run waits, also when stdout is a pipe.
    std::fflush(stdout);
    pause_seconds(warning_pause_seconds);
    s.plugin_active = 0;
    return 0;
  }
  std::printf("\nKelvor V1.0 beta#2%s\n", credit_text);
  std::fputs("\nKelvor: Config has been read.\n", stdout);
  return 0;
}

std::int32_t end_run() {
  run_state& s = state();
  if (s.plugin_active == 0) {
    std::fputs(
        "\nWARNING: This SQUISH run was without Kelvor due to a configuration\n"
        "         problem in KELVOR.CFG !!!\n",
        stdout);
    s.notice_buffer.reset();
    release_staging_area(config());
    // The mail went unrouted: a host that runs from a script must be able to tell.
    return 1;
  }
  return finish_active_run();
}

}  // namespace kelvor
