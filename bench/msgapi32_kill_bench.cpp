// The end-of-run delivery's kill: message 1 of an area is killed again and again, as the module
// does after each copy it delivers. The area holds about N messages while it is measured (N + K
// down to N, where K = N / 10 kills are timed before the area is laid anew from a copy, untimed,
// and opened again). Reports the time per kill and the index bytes a kill moves.
//
//   msgapi32_kill_bench [--benchmark_filter=...]   (areas under $TMPDIR)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "binary_interface.h"

namespace {

namespace fs = std::filesystem;

const msg_functions& table(void* area) { return *static_cast<area_handle*>(area)->functions; }

bool append(void* area, const msg_header& header, const std::string& text) {
  const msg_functions& fn = table(area);
  void* msg = fn.msg_open(area, MSG_MODE_CREATE, 0);
  if (msg == nullptr) return false;
  const auto len = static_cast<std::int32_t>(text.size());
  const bool ok = fn.msg_write(msg, 0, &header, text.data(), len, len, 0, nullptr) == 0;
  return fn.msg_close(msg) == 0 && ok;
}

// A base of `messages` short messages at `path`, made through the library.
bool make_base(const std::string& path, long messages) {
  void* area = area_open(path.c_str(), AREA_MODE_CREATE, AREA_TYPE_SQUISH);
  if (area == nullptr) return false;
  msg_header header{};
  std::memcpy(header.from, "Bench Writer", 12);
  std::memcpy(header.to, "All", 3);
  std::memcpy(header.subj, "Staged copy", 11);
  header.date_written = {0x5990, 0x7820};
  const std::string text(200, 'x');
  bool ok = true;
  for (long i = 0; i < messages && ok; ++i) ok = append(area, header, text);
  return table(area).area_close(area) == 0 && ok;
}

void lay_anew(const std::string& from, const std::string& to) {
  for (const char* ext : {".sqd", ".sqi"}) {
    fs::copy_file(from + ext, to + ext, fs::copy_options::overwrite_existing);
  }
}

void remove_base(const std::string& path) {
  std::error_code ignored;
  for (const char* ext : {".sqd", ".sqi"}) fs::remove(path + ext, ignored);
}

void BM_KillFirstMessage(benchmark::State& state) {
  const long size = state.range(0);
  const long batch = size / 10;
  const std::string stem =
      (fs::temp_directory_path() / ("msgapi32-kill-bench-" + std::to_string(::getpid()))).string();
  const std::string original = stem + "-original";
  const std::string path = stem + "-area";
  if (!make_base(original, size + batch)) {
    state.SkipWithError("cannot make the base");
    remove_base(original);
    return;
  }
  void* area = nullptr;
  long left = 0;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      if (area != nullptr) (void)table(area).area_close(area);
      lay_anew(original, path);
      area = area_open(path.c_str(), AREA_MODE_OPEN, AREA_TYPE_SQUISH);
      left = batch;
      state.ResumeTiming();
      if (area == nullptr) {
        state.SkipWithError("cannot open the base");
        break;
      }
    }
    if (table(area).msg_kill(area, 1) != 0) {
      state.SkipWithError("kill failed");
      break;
    }
    --left;
  }
  if (area != nullptr) (void)table(area).area_close(area);
  // On average the area holds size + batch / 2 messages; a kill moves all but the victim.
  state.SetBytesProcessed(state.iterations() * (size + batch / 2) * 12);
  state.SetItemsProcessed(state.iterations());
  remove_base(original);
  remove_base(path);
}

BENCHMARK(BM_KillFirstMessage)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
