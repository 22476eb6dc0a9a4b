// Getting the staging area ready at configuration: left-over copies are kept for delivery, an
// empty or missing area is created anew and empty.
#include <string>

#include "config_fixture.h"

namespace {

using testing_support::config_test;
using testing_support::fake_message;
using testing_support::fake_op;

class staging_test : public config_test {
 protected:
  static constexpr const char* staging = "d:\\msg\\kelvor";

  void SetUp() override {
    config_test::SetUp();
    write("SQUISH.CFG", testing_support::sample_squish_cfg);
    write("KELVOR.CFG", "");
  }
};

TEST_F(staging_test, MissingAreaIsCreatedEmpty) {
  EXPECT_EQ(read_config(), std::make_pair(0, std::string()));
  EXPECT_TRUE(base->has_area(staging));
  EXPECT_EQ(base->open_areas(), 0u);
}

TEST_F(staging_test, LeftOverCopiesAreKeptAndAnnounced) {
  const struct {
    int copies;
    std::string output;
  } cases[] = {
      {0, ""},
      {1,
       "\nKelvor: 1 undelivered copy from an earlier run will be delivered at the end of this "
       "run.\n"},
      {3,
       "\nKelvor: 3 undelivered copies from an earlier run will be delivered at the end of this "
       "run.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copies);
    testing_support::fake_msgbase& fresh = fresh_msgbase();
    fresh.add_area(staging);
    for (int i = 0; i < c.copies; ++i) {
      fake_message m;
      m.text = "copy " + std::to_string(i);
      fresh.add_message(staging, m);
    }
    EXPECT_EQ(read_config(), std::make_pair(0, c.output));
    ASSERT_EQ(fresh.messages(staging).size(), static_cast<std::size_t>(c.copies));
    if (c.copies > 0) {
      EXPECT_EQ(fresh.messages(staging).back().text, "copy " + std::to_string(c.copies - 1));
    }
    EXPECT_EQ(fresh.open_areas(), 0u);
  }
}

TEST_F(staging_test, FailuresOfTheMessageBaseFailTheConfiguration) {
  const std::string cannot_clean = "\nKelvor: Couldn't clean KELVOR AREA.\n";
  const std::string cannot_close = "\nKelvor: Error closing KELVORAREA.\n";
  const struct {
    const char* name;
    bool exists;
    fake_op op;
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

// A staging area whose message count cannot be had.
void* area_without_count(const char*, std::uint16_t, std::uint16_t) {
  static msg_functions functions{};
  functions.area_close = [](void*) -> std::int16_t { return 0; };
  static area_handle handle{};
  handle.msg_count = -1;
  handle.functions = &functions;
  return &handle;
}

TEST_F(staging_test, UnknownCountIsNotWipedAway) {
  kelvor::msgbase::set_area_open(&area_without_count);
  EXPECT_EQ(
      read_config(),
      std::make_pair(1, std::string("\nKelvor: Couldn't get msgnumber in KELVOR TMP area.\n")));
}

}  // namespace
