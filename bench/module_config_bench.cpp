// Reading the configuration of a hub: SQUISH.CFG with 20,000 echo areas in 100 groups, and
// KELVOR.CFG with 500 rules, a quarter on ALLECHO (half of those with an exclusion), a quarter
// on a group pattern, the rest on two or three areas each. The time is read_config's whole
// work: both files, the rule order, the candidate index and the staging area.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.h"
#include "config/read_config.h"

namespace {

namespace fs = std::filesystem;

constexpr int group_count = 100;

std::string group(int g) {
  char name[8];
  std::snprintf(name, sizeof name, "G%03d", g % group_count);
  return name;
}

std::string echo_tag(int area) {
  return group(area % group_count) + ".A" + std::to_string(area / group_count);
}

void write_site(const fs::path& dir, int areas, int rules) {
  std::ofstream squish(dir / "SQUISH.CFG", std::ios::binary);
  squish << "NETAREA NETMAIL msg/netmail\nBADAREA BAD msg/bad\nLOCALAREA SYSOP msg/sysop\n"
         << "LOCALAREA KELVOR " << (dir / "kelvor").string() << " -$\n";
  for (int a = 0; a < areas; ++a) squish << "ECHOAREA " << echo_tag(a) << " msg/e" << a << "\n";
  // Each group's own tag too, so that tags begin with other tags (G007 and G007.A12).
  for (int g = 0; g < group_count; ++g) squish << "ECHOAREA " << group(g) << " msg/g" << g << "\n";

  std::ofstream kelvor(dir / "KELVOR.CFG", std::ios::binary);
  for (int r = 0; r < rules; ++r) {
    kelvor << (r % 3 == 0 ? "MOVE" : "COPY") << " {\nORGAREA:";
    switch (r % 8) {
      case 0:
        kelvor << " ALLECHO";
        break;
      case 4:
        kelvor << " ALLECHO !" << group(r) << ".*";
        break;
      case 1:
      case 5:
        kelvor << " " << group(r) << "*";
        break;
      default:
        kelvor << " " << echo_tag(r * 37 % areas) << " " << echo_tag(r * 91 % areas) << " "
               << group(r);
        break;
    }
    kelvor << "\nSUBJ: topic " << r << "\nNEWAREA: SYSOP\n}\n";
  }
}

void BM_ReadHubConfiguration(benchmark::State& state) {
  const int areas = static_cast<int>(state.range(0));
  const int rules = static_cast<int>(state.range(1));
  const fs::path dir =
      fs::temp_directory_path() / ("kelvor-config-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  write_site(dir, areas, rules);
  setenv("SQUISH", (dir / "SQUISH.CFG").c_str(), 1);
  for (auto _ : state) {
    if (kelvor::read_config() != 0) state.SkipWithError("the configuration was refused");
  }
  kelvor::config() = kelvor::configuration{};
  fs::remove_all(dir);
}
BENCHMARK(BM_ReadHubConfiguration)->Args({20000, 500})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
