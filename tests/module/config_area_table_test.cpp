// Reading the areas and the staging area from SQUISH.CFG, and finding the two files.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/read_config.h"
#include "config_fixture.h"

namespace {

using testing_support::config_test;
using testing_support::render_areas;

// One SQUISH.CFG with what read_config must return, leave in the configuration and print; output
// defaults to nothing because a successful read is silent.
struct area_case {
  const char* name;
  std::string squish_cfg;
  int result;
  std::string areas;  // render_areas afterwards
  std::string output = "";
};

// Printed when no LOCALAREA or ECHOAREA line declares the tag KELVOR. The comparison is exact, so
// wording and line ends here must follow the program's output.
const std::string no_staging_area =
    "\nKelvor: No KELVORAREA in SQUISH.CFG.\n"
    "Please add the following line in SQUISH.CFG:\n"
    "LOCALAREA KELVOR [path and rootname of area(8 letters)] -$\n"
    "Example: LOCALAREA KELVOR D:\\MSG\\KELVOR -$\n";

// Expected areas run from the last line of the file to the first, as new entries go to the front
// of the table. A staging declaration sets the path and adds no table entry. In the last case ';'
// and 254 letters fill one read of 255 characters, so the ECHOAREA text behind them is read as a
// line of its own and not as part of the comment.
std::vector<area_case> area_cases() {
  const std::string staging = "LOCALAREA KELVOR k\n";
  return {
      {"keyword in any case, flags ignored", "EchoArea FIDO.TEST d:\\msg\\fidotest -$\n" + staging,
       0, "FIDO.TEST d:\\msg\\fidotest 1; staging k"},
      {"every area keyword, newest line first",
       "netarea N n\nBADAREA B b\nDupeArea D d\nECHOAREA E e\nLocalArea L l\n" + staging, 0,
       "L l 16; E e 1; D d 8; B b 4; N n 2; staging k"},
      {"incomplete and commented lines skipped",
       "NETAREA NOPATH\nECHOAREA\n;NETAREA C c\n%ECHOAREA P p\n  ; ECHOAREA Q q\n" + staging, 0,
       "staging k"},
      {"other statements ignored", "Origin My system\nAddress 2:246/1\nNETAREAS X x\n" + staging, 0,
       "staging k"},
      {"tabs, CR-LF and no final line end",
       "NETAREA\tN\t n\r\nECHOAREA E\te -0\r\n" + staging + "ECHOAREA LAST last", 0,
       "LAST last 1; E e 1; N n 2; staging k"},
      {"Ctrl-Z ends the file", staging + "ECHOAREA E e\n\x1A" + "ECHOAREA F f\n", 0,
       "E e 1; staging k"},
      {"two lines with one tag", "NETAREA NET first\nNETAREA NET second\n" + staging, 0,
       "NET second 2; NET first 2; staging k"},
      {"staging area as echo area, last declaration wins",
       "LOCALAREA Kelvor d:\\msg\\staging -$\nECHOAREA KELVOR d:\\msg\\k\n", 0,
       "staging d:\\msg\\k"},
      {"KELVOR under NETAREA is an ordinary area", "NETAREA KELVOR d:\\msg\\k\n", 1,
       "KELVOR d:\\msg\\k 2; staging (none)", no_staging_area},
      {"line pieces of 255 characters", ";" + std::string(254, 'x') + "ECHOAREA E e\n" + staging, 0,
       "E e 1; staging k"},
  };
}

// The empty KELVOR.CFG adds no refusal of its own, so a result of 1 comes from SQUISH.CFG. The
// configuration is not reset between cases: each expected string also requires that read_config
// drop the areas and the staging path of the case before.
TEST_F(config_test, SquishCfgGivesAreasAndTheStagingArea) {
  write("KELVOR.CFG", "");
  for (const area_case& c : area_cases()) {
    SCOPED_TRACE(c.name);
    write("SQUISH.CFG", c.squish_cfg);
    const auto [result, output] = read_config();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(render_areas(kelvor::config()), c.areas);
  }
}

// DEST and dest are the same tag when case is ignored, and the later line stands first in the
// table, so the search meets "second" before "first".
TEST_F(config_test, NewareaFindsTheLatestLineOfATag) {
  write("SQUISH.CFG", "ECHOAREA DEST first\nECHOAREA dest second\nLOCALAREA KELVOR k\n");
  write("KELVOR.CFG", "COPY {\nORGAREA: DEST\nNEWAREA: Dest\nSUBJ: x\n}\n");
  // Stops the test on a refusal, because front() on an empty rule list would be undefined.
  ASSERT_EQ(read_config().first, 0);
  EXPECT_EQ(kelvor::config().rule_list.front().newarea_path, "second");
}

TEST_F(config_test, MissingSquishCfgIsNamed) {
  const auto [result, output] = read_config();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(output, "\n\nKelvor: Couldn't open Squish.Cfg at " + (dir / "SQUISH.CFG") + ".\n\n");
}

// The directory ends at the last separator, whether slash or backslash: "a/b\\c.cfg" keeps "a/b\\"
// and gets KELVOR.CFG appended.
TEST(LocateConfigFiles, RuleFileSitsBesideSquishCfg) {
  const std::string long_dir = "/" + std::string(300, 'd') + "/";
  const struct {
    const char* squish;
    const char* squish_cfg;
    std::string kelvor_cfg;
  } cases[] = {
      {nullptr, "SQUISH.CFG", "KELVOR.CFG"},
      {"C:\\SQUISH\\SQUISH.CFG", "C:\\SQUISH\\SQUISH.CFG", "C:\\SQUISH\\KELVOR.CFG"},
      {"/etc/squish/squish.cfg", "/etc/squish/squish.cfg", "/etc/squish/KELVOR.CFG"},
      {"a/b\\c.cfg", "a/b\\c.cfg", "a/b\\KELVOR.CFG"},
      {"x\\y/c.cfg", "x\\y/c.cfg", "x\\y/KELVOR.CFG"},
      {"squish.cfg", "squish.cfg", "KELVOR.CFG"},
      {"", "", "KELVOR.CFG"},
  };
  for (const auto& c : cases) {
    const kelvor::config_paths paths = kelvor::locate_config_files(c.squish);
    EXPECT_EQ(paths.squish_cfg, c.squish_cfg);
    EXPECT_EQ(paths.kelvor_cfg, c.kelvor_cfg);
  }
  const kelvor::config_paths long_paths =
      kelvor::locate_config_files((long_dir + "SQUISH.CFG").c_str());
  EXPECT_EQ(long_paths.kelvor_cfg, long_dir + "KELVOR.CFG");
}

TEST_F(config_test, ALongSquishPathIsFollowed) {
  // Two names of 120 characters put the path beyond 240 while each stays within the usual limit of
  // 255 for a single name.
  const std::filesystem::path deep = dir.path() / std::string(120, 'a') / std::string(120, 'b');
  std::filesystem::create_directories(deep);
  std::ofstream(deep / "SQUISH.CFG") << "LOCALAREA KELVOR k\n";
  std::ofstream(deep / "KELVOR.CFG") << "}\n";
  setenv("SQUISH", (deep / "SQUISH.CFG").c_str(), 1);
  EXPECT_EQ(read_config(),
            std::make_pair(1, std::string("\nKelvor: unknown statement in line 1.\n")));
}

// The missing '{' shows that the rule file was found and read. SetUp has already entered the
// scratch directory, so the change back returns there and TearDown still leads home.
TEST_F(config_test, WithoutSquishBothFilesComeFromTheCurrentDirectory) {
  unsetenv("SQUISH");
  write("SQUISH.CFG", "LOCALAREA KELVOR k\n");
  write("KELVOR.CFG", "KILL\n");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const auto outcome = read_config();
  std::filesystem::current_path(before);
  EXPECT_EQ(outcome,
            std::make_pair(1, std::string("\nKelvor: missing '{' in KELVOR.CFG in line 1.\n")));
}

}  // namespace
