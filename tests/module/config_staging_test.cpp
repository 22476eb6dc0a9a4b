// Getting the staging area ready at configuration: left-over copies are kept for delivery and
// announced by where they will go, an empty or missing area is created anew and empty, and
// SQUISH.CFG paths that staged copies could not tell apart are reported.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config_fixture.h"

namespace {

using testing_support::config_test;
using testing_support::fake_message;
using testing_support::fake_op;

// Each test lays out a staging area in a fake message base, sometimes with files beside it, runs
// read_config() and compares the returned status and the printed text as one pair. Status 0 means
// that configuration went on, even when something was announced, and 1 that it failed. Most tests
// then look at what is left in the area, because configuration has to keep staged copies for the
// end of the run.
class staging_test : public config_test {
 protected:
  // The same path as the KELVOR area in the SQUISH.CFG text below. The lock and the old delivery
  // record are named by appending a suffix to it.
  static constexpr const char* staging = "d:\\msg\\kelvor";

  void SetUp() override {
    config_test::SetUp();
    write("SQUISH.CFG", testing_support::sample_squish_cfg);
    // An empty rule file prints nothing of its own, so the expected texts hold only what the
    // staging step says.
    write("KELVOR.CFG", "");
  }
};

TEST_F(staging_test, MissingAreaIsCreatedEmpty) {
  EXPECT_EQ(read_config(), std::make_pair(0, std::string()));
  EXPECT_TRUE(base->has_area(staging));
  // The handle opened to create the area has to be closed again before configuration returns.
  EXPECT_EQ(base->open_areas(), 0u);
}

// Copies an earlier run left are kept; only those that can reach their area are promised a
// delivery, the others are announced apart from them, once.
TEST_F(staging_test, LeftOverCopiesAreKeptAndAnnounced) {
  // With no bad-messages area, a copy whose target is unknown has nowhere to go. It stays staged
  // and is announced as waiting.
  const std::string without_bad_area =
      "ECHOAREA FIDO d:\\msg\\fido\nLOCALAREA KELVOR d:\\msg\\kelvor\n";
  // Both paths become MSG/SAVE once letter case is ignored, so a copy naming MSG/SAVE fits two
  // areas.
  const std::string two_spellings = std::string(testing_support::sample_squish_cfg) +
                                    "LOCALAREA LOWER msg/save\nLOCALAREA UPPER msg/SAVE\n";
  const std::string ambiguous_line =
      "\nKelvor: the paths msg/save and msg/SAVE in SQUISH.CFG differ only in letter case; "
      "copies for them cannot be told apart and are not delivered there.\n";
  // The target is named in upper case while SQUISH.CFG has d:\msg\fido, so the match must ignore
  // case. The path ends at the blank before the next \x01 field.
  const std::string fido = "\x01ORGAREA: D:\\MSG\\FIDO \x01PID: x";
  const std::string gone = "\x01ORGAREA: MSG/GONE ";
  const std::string save = "\x01ORGAREA: MSG/SAVE ";
  const struct {
    const char* name;
    std::string squish_cfg;
    std::vector<std::string> staged;  // control information of each copy
    // The wording follows the counts. Of the four copies in the foreign case, two reach FIDO and
    // two name no area, one of them having no ORGAREA at all; the text then shows the first name
    // found, MSG/GONE. A single foreign copy is named without "first:".
    std::string output;
  } cases[] = {
      {"none", testing_support::sample_squish_cfg, {}, ""},
      {"one",
       testing_support::sample_squish_cfg,
       {fido},
       "\nKelvor: 1 undelivered copy from an earlier run will be delivered at the end of this "
       "run.\n"},
      {"three",
       testing_support::sample_squish_cfg,
       {fido, fido, fido},
       "\nKelvor: 3 undelivered copies from an earlier run will be delivered at the end of this "
       "run.\n"},
      {"foreign ones go to the bad area",
       testing_support::sample_squish_cfg,
       {fido, gone, "\x01PID: x", fido},
       "\nKelvor: 2 undelivered copies from an earlier run will be delivered at the end of this "
       "run.\n"
       "\nKelvor: 2 copies from an earlier run name no area of SQUISH.CFG (first: MSG/GONE); "
       "they go to the bad-messages area at the end of this run.\n"},
      {"one foreign one and a bad area",
       testing_support::sample_squish_cfg,
       {gone},
       "\nKelvor: 1 copy from an earlier run names no area of SQUISH.CFG (MSG/GONE); it goes to "
       "the bad-messages area at the end of this run.\n"},
      {"nothing to deliver without a bad area",
       without_bad_area,
       {gone},
       "\nKelvor: 1 copy waits in KELVORAREA for an area that SQUISH.CFG does not have "
       "(MSG/GONE).\n"},
      {"waiting ones without a bad area",
       without_bad_area,
       {gone, fido, gone},
       "\nKelvor: 1 undelivered copy from an earlier run will be delivered at the end of this "
       "run.\n"
       "\nKelvor: 2 copies wait in KELVORAREA for an area that SQUISH.CFG does not have (first: "
       "MSG/GONE).\n"},
      {"an ambiguous path is no area",
       two_spellings,
       {save, fido},
       ambiguous_line +
           "\nKelvor: 1 undelivered copy from an earlier run will be delivered at the end of "
           "this run.\n"
           "\nKelvor: 1 copy from an earlier run names no area of SQUISH.CFG (MSG/SAVE); it goes "
           "to the bad-messages area at the end of this run.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("SQUISH.CFG", c.squish_cfg);
    // A new message base for each case, so that copies staged for the case before are not counted
    // again.
    testing_support::fake_msgbase& fresh = fresh_msgbase();
    fresh.add_area(staging);
    for (std::size_t i = 0; i < c.staged.size(); ++i) {
      fake_message m;
      // Numbered texts let the check below recognise the last copy: with three staged it must
      // still be "copy 2".
      m.text = "copy " + std::to_string(i);
      m.ctrl = c.staged[i];
      fresh.add_message(staging, m);
    }
    EXPECT_EQ(read_config(), std::make_pair(0, c.output));
    // Asserted rather than expected, because back() below is undefined on an empty list.
    ASSERT_EQ(fresh.messages(staging).size(), c.staged.size());
    if (!c.staged.empty()) {
      EXPECT_EQ(fresh.messages(staging).back().text, "copy " + std::to_string(c.staged.size() - 1));
    }
    EXPECT_EQ(fresh.open_areas(), 0u);
  }
}

TEST_F(staging_test, PathsThatDifferOnlyInCaseAreReportedOnceAndTheRunGoesOn) {
  // Four local areas give only three spellings, since msg/save stands twice and is listed once.
  // Area E clashes with d:\msg\other from the sample, and that group is reported first although E
  // is the last line.
  write("SQUISH.CFG", std::string(testing_support::sample_squish_cfg) +
                          "LOCALAREA A msg/save\nLOCALAREA B msg/SAVE\nLOCALAREA C msg/save\n"
                          "LOCALAREA D MSG/Save\nECHOAREA E d:\\MSG\\OTHER\n");
  EXPECT_EQ(read_config(),
            std::make_pair(0, std::string("\nKelvor: the paths d:\\msg\\other and d:\\MSG\\OTHER "
                                          "in SQUISH.CFG differ only in letter case; copies for "
                                          "them cannot be told apart and are not delivered "
                                          "there.\n"
                                          "\nKelvor: the paths msg/save, msg/SAVE and MSG/Save in "
                                          "SQUISH.CFG differ only in letter case; copies for them "
                                          "cannot be told apart and are not delivered there.\n")));
}

TEST_F(staging_test, FailuresOfTheMessageBaseFailTheConfiguration) {
  const std::string cannot_clean = "\nKelvor: Couldn't clean KELVOR AREA.\n";
  const std::string cannot_close = "\nKelvor: Error closing KELVORAREA.\n";
  const struct {
    const char* name;
    bool exists;
    fake_op op;
    // Which calls of op fail, counted from 1. Opening a missing area fails by itself, so call 2 is
    // the creation and {2} is enough; for an existing area the open must be made to fail too,
    // hence {1, 2}.
    std::vector<int> failing_calls;
    std::string output;
  } cases[] = {
      {"create fails", false, fake_op::area_open, {2}, cannot_clean},
      {"open and create fail", true, fake_op::area_open, {1, 2}, cannot_clean},
      {"closing the created area fails", false, fake_op::area_close, {1}, cannot_close},
      {"closing the existing area fails", true, fake_op::area_close, {1}, cannot_close},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::fake_msgbase& fresh = fresh_msgbase();
    if (c.exists) fresh.add_area(staging);
    for (int nth : c.failing_calls) fresh.fail_call(c.op, nth);
    EXPECT_EQ(read_config(), std::make_pair(1, c.output));
  }
}

// Copies marked as delivered are neither announced nor delivered again, whatever stands around
// them.
TEST_F(staging_test, CopiesMarkedAsDeliveredAreLeftOut) {
  const std::string fido = "\x01ORGAREA: D:\\MSG\\FIDO ";
  const std::string gone = "\x01ORGAREA: MSG/GONE ";
  testing_support::fake_msgbase& fresh = fresh_msgbase();
  // Marked and unmarked copies alternate, so skipping only a leading or trailing run of marked
  // ones would give wrong counts. One copy for FIDO and one for MSG/GONE remain to be announced.
  // The first element fixes the pair type for the braced ones after it.
  for (const auto& [ctrl, mark] : {std::pair{fido, 1}, {gone, 0}, {fido, 1}, {fido, 0}}) {
    fake_message m;
    m.ctrl = ctrl;
    m.mark = static_cast<std::uint8_t>(mark);
    fresh.add_message(staging, m);
  }
  EXPECT_EQ(read_config(),
            std::make_pair(0, std::string("\nKelvor: 1 undelivered copy from an earlier run will "
                                          "be delivered at the end of this run.\n"
                                          "\nKelvor: 1 copy from an earlier run names no area of "
                                          "SQUISH.CFG (MSG/GONE); it goes to the bad-messages "
                                          "area at the end of this run.\n")));
  // Marked copies are left out of the announcement but not removed here: all four are still in the
  // area.
  EXPECT_EQ(fresh.messages(staging).size(), 4u);
  // Left-over copies alone do not make the run end with a failure.
  EXPECT_FALSE(kelvor::config().fail_at_end);
}

// The delivery record an earlier version kept beside the staging area named copies by number,
// which cannot be trusted: beside copies it is set aside, never replacing a file, with the
// number of copies that may arrive twice, and the run is to end with a failure; beside an empty
// staging area it speaks of copies that are gone and is removed.
TEST_F(staging_test, OldDeliveryRecordIsSetAsideAndNeverUsed) {
  const std::string record = std::string(staging) + ".delivered";
  // Header, then five-byte slots: a UMSGID and the mark; copies 1 and 3 marked.
  std::string bytes("KLVDLV01", 8);
  // Built by count, because a literal with zero bytes would be cut at the first one. The whole
  // record is 8 + 8 + 3 * 5 = 31 bytes.
  bytes += std::string(8, '\0');
  for (int mark : {1, 0, 1}) bytes += std::string(4, '\0') + static_cast<char>(mark);
  const struct {
    const char* name;
    bool copies;
    std::string output;
    // Expected fail_at_end. Configuration itself still returns 0, so the failure is only noted for
    // the end of the run.
    bool failure;
    // Null when the record is removed instead of renamed.
    const char* aside;  // where the record went
  } cases[] = {
      {"beside copies", true,
       "\nKelvor: " + record +
           " is the delivery record of an earlier version; it was set aside "
           "as " +
           record +
           ".old.1 and is not used. The 2 copies it marks as delivered may arrive a "
           "second time.\n\nKelvor: 3 undelivered copies from an earlier run will be delivered at "
           "the end of this run.\n",
       true, ".old.1"},
      {"beside an empty area", false, "", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // fail_at_end is set by the first case and would otherwise still be set when the second
    // expects false.
    kelvor::config() = kelvor::configuration{};
    testing_support::fake_msgbase& fresh = fresh_msgbase();
    fresh.add_area(staging);
    for (int i = 0; c.copies && i < 3; ++i) {
      fake_message m;
      m.ctrl = "\x01ORGAREA: D:\\MSG\\FIDO ";
      fresh.add_message(staging, m);
    }
    // Frees the name that the first case used, so each case starts with only .old taken.
    std::filesystem::remove_all(dir.path() / (record + ".old.1"));
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // read_config() looks for it.
    std::ofstream(dir / record, std::ios::binary) << bytes;
    // With .old occupied, the record has to move on to .old.1. The marks 1, 0, 1 give the two
    // copies named in the text, yet all three staged copies are announced, since the marks are not
    // used.
    std::ofstream(dir / (record + ".old"), std::ios::binary) << "taken";
    EXPECT_EQ(read_config(), std::make_pair(0, c.output));
    EXPECT_EQ(kelvor::config().fail_at_end, c.failure);
    EXPECT_FALSE(std::filesystem::exists(dir / record));
    if (c.aside != nullptr) {
      EXPECT_TRUE(std::filesystem::exists(dir / (record + c.aside)));
    }
    EXPECT_EQ(fresh.messages(staging).size(), c.copies ? 3u : 0u);
  }
}

// Another run holds the staging area: configuration waits (here not at all) and then fails,
// touching nothing.
TEST_F(staging_test, StagingAreaHeldByAnotherRunIsLeftAlone) {
  const std::string lock = std::string(staging) + ".lock";
  std::optional<kelvor::msgbase::file_lock> other;
  std::string why;
  // The test itself plays the other run: it takes the lock without waiting and holds it through
  // the optional.
  ASSERT_EQ(kelvor::msgbase::file_lock::take(lock, 0, other, why),
            kelvor::msgbase::file_lock::outcome::held);
  setenv("KELVOR_LOCK_WAIT", "0", 1);
  fake_message m;
  m.ctrl = "\x01ORGAREA: D:\\MSG\\FIDO ";
  // Had configuration looked into the area, this copy would have been announced; the expected text
  // has only the lock message.
  base->add_message(staging, m);
  EXPECT_EQ(read_config(), std::make_pair(1, "\nKelvor: KELVORAREA " + std::string(staging) +
                                                 " is in use by another run (" + lock +
                                                 " is locked); gave up after 0 seconds.\n"));
  // The lock comes before any access to the area, so not even one open was tried.
  EXPECT_EQ(base->calls(fake_op::area_open), 0);
  // Destroying the lock object releases the lock. The next reading succeeds, which shows that the
  // lock alone stood in the way.
  other.reset();
  EXPECT_EQ(read_config().first, 0);
  // The environment belongs to the whole process, so a wait of 0 would carry over into later
  // tests.
  unsetenv("KELVOR_LOCK_WAIT");
}

// A staging area whose message count cannot be had.
void* area_without_count(const char*, std::uint16_t, std::uint16_t) {
  // Static, as is the handle, because the caller goes on using the returned pointer after this
  // function has ended.
  static msg_functions functions{};
  // Closing succeeds, so the failure that the test sees can come only from the count.
  functions.area_close = [](void*) -> std::int16_t { return 0; };
  static area_handle handle{};
  // A negative count means unknown, not empty. Taken as empty, the area could be created anew and
  // its copies lost.
  handle.msg_count = -1;
  handle.functions = &functions;
  return &handle;
}

TEST_F(staging_test, UnknownCountIsNotWipedAway) {
  // Every open now yields the handle without a count, so configuration must stop with status 1
  // instead of going on as if nothing were staged.
  kelvor::msgbase::set_area_open(&area_without_count);
  EXPECT_EQ(
      read_config(),
      std::make_pair(1, std::string("\nKelvor: Couldn't get msgnumber in KELVOR TMP area.\n")));
}

}  // namespace
