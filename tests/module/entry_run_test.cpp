// The entry points as the host drives them: the keyword, the one reading of the configuration,
// the warning box and pause of a faulty one, the inactive run, and copies that an interrupted
// run left in the staging area (with the real message-base library).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "binary_interface.h"
#include "config/config.h"
#include "host/pause.h"
#include "host/run_state.h"
#include "msgbase/msgbase.h"
#include "support/paths.h"
#include "term/clock.h"

namespace {

std::string output_of(const std::function<void()>& f) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

int pauses = 0;
unsigned paused_seconds = 0;
void record_pause(unsigned seconds) {
  ++pauses;
  paused_seconds += seconds;
}

std::time_t ordinary_day() { return 1709640000; }  // 2024-03-05, no birthday

// The warning box built from its description: nine blanks and 57 box bytes a line.
std::string expected_warning_box() {
  const std::string indent(9, ' ');
  const std::string v = "\xBA";
  return "\n" + indent + "\xC9" + std::string(19, '\xCD') + "\xB5 W A R N I N G \xC6" +
         std::string(19, '\xCD') + "\xBB\n" + indent + v + std::string(6, ' ') +
         "Kelvor: Entries in KELVOR.CFG are incorrect !!!" + std::string(2, ' ') + v + "\n" +
         indent + v + "Squish will continue in 15 sec. with Kelvor deactivated" + v + "\n" +
         indent + v + std::string(8, ' ') + "Press Ctrl-C to abort this Squish run." +
         std::string(9, ' ') + v + "\n" + indent + "\xC8" + std::string(55, '\xCD') + "\xBC\n\a";
}

const std::string banner =
    "\nKelvor V1.0 beta#2 - message routing for Squish-style tossers\n"
    "\nKelvor: Config has been read.\n";

const std::string reminder =
    "\nWARNING: This SQUISH run was without Kelvor due to a configuration\n"
    "         problem in KELVOR.CFG !!!\n";

class entry_test : public ::testing::Test {
 protected:
  void SetUp() override {
    new_process();
    pauses = 0;
    paused_seconds = 0;
    kelvor::set_sleep_function(&record_pause);
    kelvor::set_time_source(&ordinary_day);
    setenv("SQUISH", (dir / "SQUISH.CFG").c_str(), 1);
    write("SQUISH.CFG", "NETAREA NETMAIL " + (dir / "netmail") + "\nECHOAREA FIDO " +
                            (dir / "fido") + "\nECHOAREA DEST " + (dir / "dest") +
                            "\nLOCALAREA KELVOR " + staging() + " -$\n");
  }

  void TearDown() override {
    unsetenv("SQUISH");
    kelvor::set_sleep_function(nullptr);
    kelvor::set_time_source(nullptr);
    kelvor::msgbase::set_area_open(nullptr);
    new_process();
  }

  // The module as the loader leaves it.
  static void new_process() {
    kelvor::state() = kelvor::run_state{};
    kelvor::config() = kelvor::configuration{};
  }

  void write(const std::string& name, const std::string& content) {
    std::ofstream(dir / name, std::ios::binary) << content;
  }

  std::string staging() const { return dir / "kelvor"; }

  static std::int32_t message_count(const std::string& path) {
    void* area = area_open(path.c_str(), AREA_MODE_OPEN, AREA_TYPE_SQUISH);
    if (area == nullptr) return -2;
    const std::int32_t count = kelvor::msgbase::message_count(area);
    EXPECT_EQ(kelvor::msgbase::close_area(area), 0);
    return count;
  }

  testing_support::scratch_dir dir;
  init_record init{};
};

TEST_F(entry_test, InitWritesTheSevenKeywordBytesAndStartsTheRun) {
  std::memset(&init, 0xAA, sizeof init);
  kelvor::state().processed_count = 5;
  kelvor::state().moved_count = 3;
  kelvor::state().config_pending = 0;
  EXPECT_EQ(FEATUREINIT(&init), 0);

  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&init);
  EXPECT_EQ(std::memcmp(bytes + 2, "KELVOR", 7), 0);
  for (std::size_t i = 0; i < sizeof init; ++i) {
    if (i < 2 || i >= 9) {
      EXPECT_EQ(bytes[i], 0xAA) << "byte " << i;
    }
  }
  EXPECT_EQ(kelvor::state().config_pending, 1);
  EXPECT_EQ(kelvor::state().plugin_active, 1);
  EXPECT_EQ(kelvor::state().processed_count, 0);
  EXPECT_EQ(kelvor::state().moved_count, 3);  // only the processed count starts anew
  EXPECT_NE(kelvor::state().notice_buffer, nullptr);
}

TEST_F(entry_test, FaultyConfigurationMakesTheWholeRunInactive) {
  write("KELVOR.CFG", "COPY {\nORGAREA: FIDO\n");
  ASSERT_EQ(FEATUREINIT(&init), 0);

  std::int32_t result = -1;
  EXPECT_EQ(output_of([&] { result = FEATURECONFIG(nullptr); }),
            "\nKelvor: missing '}' in KELVOR.CFG in line 2.\n"
            "          Aborting. Please correct the problem.\n" +
                expected_warning_box());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(paused_seconds, 15u);
  EXPECT_EQ(kelvor::state().plugin_active, 0);

  // Later calls do nothing, even with the file mended.
  write("KELVOR.CFG", "");
  EXPECT_EQ(output_of([&] { result = FEATURECONFIG(&init); }), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(FEATURENETMSG(nullptr), 0);
  EXPECT_EQ(FEATURESCANMSG(nullptr), 0);

  msg_header header{};
  toss_record record{};
  std::strcpy(record.area_tag, "FIDO");
  record.taken = 7;
  record.host_version = HOST_VERSION_DECIDED;
  record.header = &header;
  record.ctrlinfo = "";
  record.text = "";
  EXPECT_EQ(output_of([&] { result = FEATURETOSSMSG(&record); }), "");
  EXPECT_EQ(result, 0);
  const std::int32_t taken = record.taken;  // a packed field: no reference to it
  EXPECT_EQ(taken, 7);
  const std::int32_t decided = record.decided;  // no rule judged it: the host asks again
  EXPECT_EQ(decided, 0);
  EXPECT_EQ(kelvor::state().processed_count, 0);

  EXPECT_EQ(output_of([&] { result = FEATURETERM(nullptr); }), reminder);
  EXPECT_EQ(result, 1);  // the mail went without the rules: a script must learn of it
  EXPECT_EQ(kelvor::state().notice_buffer, nullptr);
  FEATURE32BIT();
}

// A host that never calls FEATURECONFIG: the rule file is never read, so nothing matches, but
// every message is counted; the end of the run has no staging area to deliver from.
TEST_F(entry_test, HostThatNeverConfiguresGetsNoRulesAndAFailedEnd) {
  write("KELVOR.CFG", "KILL {\nORGAREA: FIDO\nSUBJ: spam\n}\n");
  ASSERT_EQ(FEATUREINIT(&init), 0);
  msg_header header{};
  std::strcpy(header.subj, "spam");
  toss_record record{};
  std::strcpy(record.area_tag, "FIDO");
  record.header = &header;
  record.ctrlinfo = "";
  record.text = "";
  std::int32_t result = -1;
  EXPECT_EQ(output_of([&] { result = FEATURETOSSMSG(&record); }), "");
  EXPECT_EQ(result, 0);
  const std::int32_t taken = record.taken;
  EXPECT_EQ(taken, 0);
  EXPECT_EQ(kelvor::state().processed_count, 1);

  EXPECT_EQ(output_of([&] { result = FEATURETERM(nullptr); }),
            "\nKelvor: Couldn't open KELVOR area.\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(message_count(staging()), -2);  // nothing was created
}

// An active module tells a host that knows the field that its rules judged the message; a host
// of an older version has no such field, and nothing is written there.
TEST_F(entry_test, ActiveModuleSaysItJudgedTheMessage) {
  write("KELVOR.CFG", "KILL {\nORGAREA: FIDO\nSUBJ: spam\n}\n");
  ASSERT_EQ(FEATUREINIT(&init), 0);
  (void)output_of([] { EXPECT_EQ(FEATURECONFIG(nullptr), 0); });
  msg_header header{};
  std::strcpy(header.subj, "news");
  for (const auto& [version, judged] : {std::pair{1, 0}, {HOST_VERSION_DECIDED, 1}}) {
    toss_record record{};
    record.host_version = static_cast<std::uint16_t>(version);
    std::strcpy(record.area_tag, "FIDO");
    record.header = &header;
    record.ctrlinfo = "";
    record.text = "";
    EXPECT_EQ(FEATURETOSSMSG(&record), 0);
    const std::int32_t decided = record.decided;
    EXPECT_EQ(decided, judged) << version;
  }
}

TEST_F(entry_test, GoodConfigurationPrintsTheBannerOnce) {
  write("KELVOR.CFG", "KILL {\nORGAREA: FIDO\nSUBJ: spam\n}\n");
  ASSERT_EQ(FEATUREINIT(&init), 0);
  std::int32_t result = -1;
  EXPECT_EQ(output_of([&] { result = FEATURECONFIG(nullptr); }), banner);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(output_of([&] { result = FEATURECONFIG(nullptr); }), "");
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(kelvor::state().plugin_active, 1);
  EXPECT_EQ(message_count(staging()), 0);
}

TEST_F(entry_test, StagingAreaThatCannotBeCreatedFailsTheConfiguration) {
  write("KELVOR.CFG", "");
  kelvor::msgbase::set_area_open(
      [](const char*, std::uint16_t, std::uint16_t) -> void* { return nullptr; });
  ASSERT_EQ(FEATUREINIT(&init), 0);
  EXPECT_EQ(output_of([] { static_cast<void>(FEATURECONFIG(nullptr)); }),
            "\nKelvor: Couldn't clean KELVOR AREA.\n" + expected_warning_box());
  EXPECT_EQ(kelvor::state().plugin_active, 0);
}

// A plain file where the staging area's folder belongs: nothing of the area can be there, and
// the creation that fails says so in the words the sysop knows.
TEST_F(entry_test, StagingFolderThatIsAFileFailsWithTheCreationsText) {
  write("KELVOR.CFG", "");
  write("SQUISH.CFG", "ECHOAREA FIDO " + (dir / "fido") + "\nLOCALAREA KELVOR " +
                          (dir / "file/kelvor") + "\n");
  write("file", "not a folder");
  ASSERT_EQ(FEATUREINIT(&init), 0);
  EXPECT_EQ(output_of([] { static_cast<void>(FEATURECONFIG(nullptr)); }),
            "\nKelvor: Couldn't clean KELVOR AREA.\n" + expected_warning_box());
  EXPECT_EQ(kelvor::state().plugin_active, 0);
}

TEST_F(entry_test, CopiesOfAnInterruptedRunAreDeliveredByTheNextOne) {
  write("KELVOR.CFG", "COPY {\nORGAREA: FIDO\nSUBJ: news\nNEWAREA: DEST\n}\n");
  msg_header header{};
  std::strcpy(header.subj, "news of the day");
  toss_record record{};
  std::strcpy(record.area_tag, "FIDO");
  record.header = &header;
  record.ctrlinfo = "";
  record.text = "Hello\r";

  // The first run stages two copies and ends without FEATURETERM.
  ASSERT_EQ(FEATUREINIT(&init), 0);
  ASSERT_EQ(output_of([] { static_cast<void>(FEATURECONFIG(nullptr)); }), banner);
  output_of([&] {
    EXPECT_EQ(FEATURETOSSMSG(&record), 0);
    EXPECT_EQ(FEATURETOSSMSG(&record), 0);
  });
  ASSERT_EQ(message_count(staging()), 2);

  // The next run keeps them and delivers them at its end.
  new_process();
  ASSERT_EQ(FEATUREINIT(&init), 0);
  EXPECT_EQ(output_of([] { static_cast<void>(FEATURECONFIG(nullptr)); }),
            "\nKelvor: 2 undelivered copies from an earlier run will be delivered at the end of "
            "this run.\n" +
                banner);
  EXPECT_EQ(message_count(staging()), 2);
  output_of([] { EXPECT_EQ(FEATURETERM(nullptr), 0); });
  EXPECT_EQ(message_count(dir / "dest"), 2);
  EXPECT_EQ(message_count(staging()), 0);
}

}  // namespace
