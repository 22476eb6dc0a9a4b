// The birthday greeting: written on 17 February (Coordinated Universal Time) after a run of more
// than 10 messages into the first NETAREA of SQUISH.CFG, dated in local time; silent otherwise.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "toss_fixture.h"

namespace testing_support {
namespace {

const std::string kEndBanner = "\nKelvor V1.0 beta#2 terminated normaly.\n";
const std::string kGreeting =
    "Today is Kelvor's birthday. Thank you all for routing your mail with it. Cheers!\r";

constexpr std::time_t feb17_2330_utc = 1739835000;  // 2025-02-17 23:30:00 UTC
// One hour east this is already 00:30 on 17 February, so a check of the local day would wrongly
// greet.
constexpr std::time_t feb16_2330_utc = 1739748600;
constexpr std::time_t feb17_1000_utc = 1739786400;
constexpr std::time_t feb17_101137_utc = 1739787097;
constexpr std::time_t feb18_1000_utc = 1739872800;
constexpr std::time_t mar17_1000_utc = 1742205600;
constexpr std::time_t feb16_1000_utc = 1739700000;

// One hour east of Coordinated Universal Time for the duration of a test.
class central_european_time {
 public:
  central_european_time() {
    // The value is copied into a string because the pointer from `getenv` may not survive the
    // `setenv` below.
    if (const char* tz = getenv("TZ")) saved_ = tz;
    // The sign in TZ is reversed: it tells what to add to local time to reach Coordinated
    // Universal Time, so -1 means one hour ahead. No summer time rule is given.
    setenv("TZ", "CET-1", 1);
    tzset();
  }
  ~central_european_time() {
    if (saved_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", saved_.c_str(), 1);
    }
    // The C library keeps its own reading of TZ, so it must be told after the variable is restored
    // too.
    tzset();
  }

 private:
  std::string saved_;
};

class TermBirthday : public module_test {
 protected:
  void SetUp() override {
    module_test::SetUp();
    // The order matters: NET1 has to be the first of the two netmail areas, and NET2 shows whether
    // a later one is used by mistake.
    area("NET1", "msg/net1", kelvor::NETAREA);
    area("FIDO", "msg/fido", kelvor::ECHOAREA);
    area("NET2", "msg/net2", kelvor::NETAREA);
  }
  // As a member it sets the zone before `SetUp` runs and restores it after `TearDown`.
  central_european_time zone;
};

TEST_F(TermBirthday, GreetsInTheFirstNetmailAreaOnTheDay) {
  // Both dates of the greeting are the local time packed; the second moment gives every field of
  // the time word a value of its own (the seconds halved: 37 becomes 18).
  const struct {
    const char* name;
    std::time_t now;
    // The date word is day, month << 5 and years since 1980 << 9, so 2025 gives 45. The time word
    // is half the seconds, minutes << 5 and hours << 11. At 23:30 UTC the local time is 00:30 on
    // the 18th: the date is 18 + 64 + 23040 = 23122 and the time is 30 << 5 = 960.
    msg_stamp written;
  } cases[] = {
      {"23:30 UTC, already 18 February in local time", feb17_2330_utc,
       msg_stamp{18 | (2 << 5) | (45 << 9), 30 << 5}},
      {"10:11:37 UTC, 11:11:37 in local time", feb17_101137_utc,
       msg_stamp{17 | (2 << 5) | (45 << 9), 18 | (11 << 5) | (11 << 11)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixed_clock_value = c.now;
    // The smallest count that brings the greeting; ten is tried in the next test.
    kelvor::state().processed_count = 11;
    const std::size_t before = fake.messages("msg/net1").size();
    std::string out;
    ASSERT_EQ(finish(out), 0);
    EXPECT_EQ(out,
              "\nStatistic:\n\n0 messages moved\n0 messages killed\n0 messages copied\n"
              "0 messages readdressed\n\n11 messages totaly processed\n" +
                  kEndBanner);
    EXPECT_TRUE(fake.messages("msg/net2").empty());
    ASSERT_EQ(fake.messages("msg/net1").size(), before + 1);
    const fake_message& m = fake.messages("msg/net1").back();

    msg_header want{};
    set_text(want.from, sizeof want.from, "Kelvor V1.0 beta#2");
    set_text(want.to, sizeof want.to, "all people out there");
    set_text(want.subj, sizeof want.subj, "HAPPY BIRTHDAY !!!");
    want.attr = 0x108;
    want.date_written = c.written;
    want.date_arrived = want.date_written;
    // Comparing the whole header also requires each field not set above, such as the addresses, to
    // be zero.
    EXPECT_EQ(std::memcmp(&m.header, &want, sizeof want), 0);
    EXPECT_EQ(m.text, kGreeting);
    EXPECT_EQ(m.total_len, static_cast<std::int32_t>(kGreeting.size()));
    EXPECT_EQ(m.ctrl, "");
    EXPECT_EQ(fake.open_areas(), 0u);
  }
}

TEST_F(TermBirthday, StaysSilentOnOtherDaysAndQuietRuns) {
  struct {
    const char* name;
    std::time_t now;
    // Ten is the last count without a greeting. The other cases process 50 messages, so only the
    // date can keep them silent.
    std::int32_t processed;
  } cases[] = {
      {"ten messages", feb17_1000_utc, 10}, {"16 February, 17th in local time", feb16_2330_utc, 50},
      {"16 February", feb16_1000_utc, 50},  {"18 February", feb18_1000_utc, 50},
      {"17 March", mar17_1000_utc, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixed_clock_value = c.now;
    kelvor::state().processed_count = c.processed;
    std::string out;
    EXPECT_EQ(finish(out), 0);
    // The areas are never emptied between cases, so a greeting from any earlier case would show
    // here as well.
    EXPECT_TRUE(fake.messages("msg/net1").empty());
    EXPECT_TRUE(fake.messages("msg/net2").empty());
  }
}

TEST_F(TermBirthday, WritesNothingWhereItCannot) {
  // Day and count call for a greeting in all three parts below, so only the areas or the failed
  // call can prevent it.
  fixed_clock_value = feb17_1000_utc;
  kelvor::state().processed_count = 11;
  // Removes the areas from `SetUp`, whose NET1 would otherwise take the greeting.
  kelvor::config().area_table.clear();
  area("GONE", "msg/gone", kelvor::NETAREA, /*exists=*/false);
  std::string out;
  EXPECT_EQ(finish(out), 0);
  // A configured area that does not exist must not be created for the greeting.
  EXPECT_FALSE(fake.has_area("msg/gone"));

  kelvor::config().area_table.clear();
  area("NET1", "msg/net1", kelvor::NETAREA);
  // The area opens but the new message does not; the run still ends with 0, and the area must be
  // closed again.
  fake.fail_call(fake_op::msg_open, fake.calls(fake_op::msg_open) + 1);
  EXPECT_EQ(finish(out), 0);
  EXPECT_TRUE(fake.messages("msg/net1").empty());
  EXPECT_EQ(fake.open_areas(), 0u);

  kelvor::config().area_table.clear();
  area("FIDO", "msg/fido", kelvor::ECHOAREA);
  EXPECT_EQ(finish(out), 0);
  // With no netmail area at all the output is the usual one, without any word about the greeting.
  EXPECT_EQ(out,
            "\nStatistic:\n\n0 messages moved\n0 messages killed\n0 messages copied\n"
            "0 messages readdressed\n\n11 messages totaly processed\n" +
                kEndBanner);
  EXPECT_TRUE(fake.messages("msg/fido").empty());
}

}  // namespace
}  // namespace testing_support
