// The cycle the module runs for every staged copy: open the area (mode 2), append a 2 KiB message,
// close the area; 100,000 times into one growing area. Prints messages per second over the first
// and the last 10,000 cycles, their time ratio (bar: last/first <= 1.2, constant cost per
// message) and the peak resident memory (bar: below 16 MiB).
//
//   msgapi32_append_bench [DIRECTORY] [CYCLES]
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "binary_interface.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The whole string must be one positive number: "250" gives 250, while "", "12x", "0", "-5" or a
// value too large for long gives the fallback.
long parse_count(std::string_view text, long fallback) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value > 0 ? value : fallback;
}

bool append_one(const char* path, const msg_header& header, const std::string& text,
                const std::string& ctrl) {
  void* area = area_open(path, AREA_MODE_OPEN_OR_CREATE, AREA_TYPE_SQUISH);
  if (area == nullptr) return false;
  const msg_functions& fn = *static_cast<area_handle*>(area)->functions;
  void* msg = fn.msg_open(area, MSG_MODE_CREATE, 0);
  bool ok = msg != nullptr;
  if (ok) {
    const auto len = static_cast<std::int32_t>(text.size());
    // The text length goes in twice because the message is written in one piece: this part is the
    // total. The control length leaves out the terminating zero.
    ok = fn.msg_write(msg, 0, &header, text.data(), len, len,
                      static_cast<std::int32_t>(ctrl.size()), ctrl.data()) == 0;
    // The close stands before `&& ok` so that a failed write still releases the message; the
    // area's close below is ordered the same way.
    ok = fn.msg_close(msg) == 0 && ok;
  }
  return fn.area_close(area) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
  const long cycles = argc > 2 ? parse_count(argv[2], 100'000) : 100'000;
  // Half the cycles at most, so the first and last windows never overlap: 100,000 cycles give
  // 10,000, but 5,000 give 2,500.
  const long window = std::min(10'000L, cycles / 2);
  const std::string base = (dir / ("msgapi32-bench-" + std::to_string(::getpid()))).string();

  msg_header header{};
  // The lengths leave out the terminating zero; the header was zeroed above, so the bytes after
  // each name are already zero.
  std::memcpy(header.from, "Bench Writer", 12);
  std::memcpy(header.to, "All", 3);
  std::memcpy(header.subj, "Two kilobytes", 13);
  header.orig = {2, 5020, 1, 0};
  header.date_written = {0x5990, 0x7820};
  std::string text(2048, 'x');
  // Ends each line after 79 characters: carriage returns at 79, 159 and so on up to 1999, 25 in
  // all.
  for (std::size_t i = 79; i < text.size(); i += 80) text[i] = '\r';
  const std::string ctrl = "\x01MSGID: 2:5020/1 00000001\x01PID: bench";

  double first_seconds = 0;
  double last_seconds = 0;
  auto window_start = clock_type::now();
  for (long cycle = 0; cycle < cycles; ++cycle) {
    // Restarts the clock before the last window's first append. With 100,000 cycles the first
    // window ends after cycle 9,999 and the last starts at cycle 90,000; the cycles between count
    // in neither.
    if (cycle == cycles - window) window_start = clock_type::now();
    if (!append_one(base.c_str(), header, text, ctrl)) {
      std::fprintf(stderr, "msgapi32_append_bench: cycle %ld failed on %s\n", cycle, base.c_str());
      return 1;
    }
    if (cycle + 1 == window) {
      first_seconds = std::chrono::duration<double>(clock_type::now() - window_start).count();
    }
  }
  last_seconds = std::chrono::duration<double>(clock_type::now() - window_start).count();

  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  const double peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  // Both windows hold the same number of cycles, so the ratio of times is the ratio of costs per
  // message: 0.50 s and then 0.55 s give 1.1, within the bar.
  const double ratio = last_seconds / first_seconds;
  std::printf("cycles:                 %ld (open area, append 2 KiB, close area)\n", cycles);
  std::printf("first %ld: %10.0f messages/s\n", window, window / first_seconds);
  std::printf("last %ld:  %10.0f messages/s\n", window, window / last_seconds);
  // A missed bar is only printed; the exit status stays 0.
  std::printf("last/first time ratio:  %.3f (bar 1.2) %s\n", ratio, ratio <= 1.2 ? "ok" : "OVER");
  std::printf("peak memory:            %.1f MiB (bar 16) %s\n", peak_mib,
              peak_mib < 16.0 ? "ok" : "OVER");

  std::error_code ignored;
  std::filesystem::remove(base + ".sqd", ignored);
  std::filesystem::remove(base + ".sqi", ignored);
  return 0;
}
