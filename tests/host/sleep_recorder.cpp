// Loaded with LD_PRELOAD into a tosser run by the end-to-end tests: every sleep of the process
// returns at once, and its length in seconds is appended, one line per sleep, to the file that
// the environment variable SLEEP_RECORD names. So a test sees the module's pause without
// waiting for it.
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

int record(const timespec* requested, timespec* remaining) {
  if (const char* path = std::getenv("SLEEP_RECORD"); path != nullptr && requested != nullptr) {
    if (std::FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%lld\n", static_cast<long long>(requested->tv_sec));
      std::fclose(f);
    }
  }
  if (remaining != nullptr) *remaining = timespec{};
  return 0;
}

}  // namespace

extern "C" int nanosleep(const timespec* requested, timespec* remaining) {
  return record(requested, remaining);
}

extern "C" int clock_nanosleep(clockid_t, int, const timespec* requested, timespec* remaining) {
  return record(requested, remaining);
}
