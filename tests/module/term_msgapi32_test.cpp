// Tossing and the end of the run against the real message-base library, with Squish areas on
// disk: staged copies reach their areas, and a destination that cannot be opened keeps its copy
// staged until a later run delivers it, once, while the delivered ones are marked in place.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "staging/staging_area.h"
#include "support/paths.h"
#include "toss_fixture.h"

namespace testing_support {
namespace {

namespace msgbase = kelvor::msgbase;

// Text and control information are kept at the full length the library reports, including a
// closing zero byte if one is stored.
struct stored {
  std::string subj;
  std::string text;
  std::string ctrl;
};

// Every message of an area on disk, read through the library.
std::vector<stored> read_area(const std::string& path) {
  std::vector<stored> all;
  void* area = msgbase::open_area(path.c_str(), AREA_MODE_OPEN);
  // An area that cannot be opened gives an empty list, the same as an area without messages. A
  // check for emptiness alone does not prove that the area exists.
  if (area == nullptr) return all;
  const std::int32_t count = msgbase::message_count(area);
  // Message numbers start at 1 and run up to the count itself.
  for (std::int32_t n = 1; n <= count; ++n) {
    void* msg = msgbase::open_message(area, MSG_MODE_READ, n);
    // Stopping here returns a shorter list, which the size checks in the test then catch.
    if (msg == nullptr) break;
    const std::int32_t text_len = msgbase::message_text_length(msg);
    const std::int32_t ctrl_len = msgbase::message_ctrl_length(msg);
    std::string text(static_cast<std::size_t>(text_len), '\0');
    std::string ctrl(static_cast<std::size_t>(ctrl_len), '\0');
    msg_header header{};
    EXPECT_NE(msgbase::read_message(msg, &header, 0, text_len, text.data(), ctrl_len, ctrl.data()),
              -1);
    // The subject is a field of fixed size and may fill it without a closing zero, so the search
    // for its end is limited to the field.
    all.push_back({std::string(header.subj, strnlen(header.subj, sizeof header.subj)), text, ctrl});
    EXPECT_EQ(msgbase::close_message(msg), 0);
  }
  EXPECT_EQ(msgbase::close_area(area), 0);
  return all;
}

class TermMsgapi32 : public ::testing::Test {
 protected:
  void SetUp() override {
    // State and configuration are shared by the whole process, so both are reset before and after
    // each test. The notice buffer belongs to the state and has to be set after the reset.
    kelvor::state() = kelvor::run_state{};
    kelvor::state().notice_buffer = std::make_unique<char[]>(kelvor::notice_buffer_size);
    kelvor::config() = kelvor::configuration{};
    kelvor::config().staging_path = dir / "kelvor";
    kelvor::msgbase::set_area_open(nullptr);
    kelvor::set_time_source(&fixed_clock);
    fixed_clock_value = ordinary_day;
    // Creates the empty staging area up front, because the tosses run without a call to
    // prepare_staging_area before them.
    void* staging = msgbase::open_area(kelvor::config().staging_path->c_str(), AREA_MODE_CREATE);
    ASSERT_NE(staging, nullptr);
    ASSERT_EQ(msgbase::close_area(staging), 0);
  }
  void TearDown() override {
    kelvor::set_time_source(nullptr);
    kelvor::config() = kelvor::configuration{};
    kelvor::state() = kelvor::run_state{};
  }

  const kelvor::areanmes_struct* area(const std::string& tag, const std::string& path) {
    // New areas go to the front of the table. Rules and the test keep the returned pointers while
    // more areas are added, so the entries must not move in memory.
    kelvor::config().area_table.push_front(kelvor::areanmes_struct{tag, path, kelvor::ECHOAREA});
    return &kelvor::config().area_table.front();
  }

  void copy_rule(const kelvor::areanmes_struct* origin, const kelvor::areanmes_struct* dest,
                 const char* subj) {
    kelvor::kstruct r;
    r.action = kelvor::action_copy;
    r.filters = kelvor::filter_subj;
    r.subj = subj;
    // Keeps the notice out of the copy, so the delivered text can be compared with the original
    // text alone.
    r.options = kelvor::option_text_only;
    r.newarea_tag = dest->tag;
    r.newarea_path = dest->path;
    r.area_to_process.push_front(origin);
    kelvor::config().rule_list.push_front(r);
  }

  void toss(const char* subj) {
    tossed m("FIDO", "Sysop", "All", subj);
    m.ctrl = "\x01MSGID: 2:240/5 1";
    m.text = std::string("text of ") + subj + "\r";
    std::int32_t result = -1;
    (void)output_of([&] { result = kelvor::evaluate_message(m.get()); });
    // A failed ASSERT leaves only this helper and not the test that called it. The size check
    // after the three tosses catches a copy that was not staged.
    ASSERT_EQ(result, 0);
  }

  std::int32_t finish(std::string& out) {
    // Starts at a value that is neither of the results expected in the test, 0 and 1.
    std::int32_t result = -1;
    out = output_of([&] { result = kelvor::finish_active_run(); });
    return result;
  }

  // A member of the fixture, so it still exists while TearDown runs.
  scratch_dir dir;
};

TEST_F(TermMsgapi32, UndeliverableCopyWaitsForTheNextRunAndArrivesOnce) {
  const auto* fido = area("FIDO", dir / "fido");
  const auto* one = area("ONE", dir / "one");
  const auto* two = area("TWO", dir / "later/two");  // its directory is missing at first
  const auto* three = area("THREE", dir / "three");
  copy_rule(fido, one, "first");
  copy_rule(fido, two, "second");
  copy_rule(fido, three, "third");
  // Tossing only stages: each copy goes to the staging area, and the destinations are not touched
  // before the run is finished.
  toss("first");
  toss("second");
  toss("third");
  ASSERT_EQ(read_area(*kelvor::config().staging_path).size(), 3u);

  std::string out;
  EXPECT_EQ(finish(out), 1);
  // The path as the staged copy names it: upper-cased.
  std::string staged_two = two->path;
  // The scratch directory's part of the path is upper-cased as well. The cast to unsigned char is
  // needed because toupper is undefined for negative character values.
  for (char& c : staged_two) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(out, "\nKelvor: writing my messages ...\n\nKelvor: Couldn't open dest area " +
                     staged_two + " for copie.\n");
  EXPECT_EQ(read_area(one->path).size(), 1u);
  // The delivered copy stays in the staging area, marked in its frame: the next configuration
  // counts the other two only.
  EXPECT_EQ(read_area(*kelvor::config().staging_path).size(), 3u);
  std::int32_t prepared = -1;
  // Three messages are in the area and one of them is marked, so the notice must say 2.
  EXPECT_EQ(output_of([&] { prepared = kelvor::prepare_staging_area(kelvor::config()); }),
            "\nKelvor: 2 undelivered copies from an earlier run will be delivered at the end of "
            "this run.\n");
  EXPECT_EQ(prepared, 0);

  // Removes the cause of the failure. The area itself is not created here, so the flush has to do
  // that when it delivers.
  std::filesystem::create_directory(dir / "later");
  EXPECT_EQ(finish(out), 0);
  const auto ones = read_area(one->path);
  const auto twos = read_area(two->path);
  const auto threes = read_area(three->path);
  // One message in the first area after two runs shows that the mark written to disk kept its copy
  // from going out again.
  ASSERT_EQ(ones.size(), 1u);
  ASSERT_EQ(twos.size(), 1u);
  ASSERT_EQ(threes.size(), 1u);
  EXPECT_EQ(twos[0].subj, "second");
  EXPECT_EQ(twos[0].text, "text of second\r");
  // The ORGAREA item that led the staged copy is gone, and the zero byte is stored with the rest.
  EXPECT_EQ(twos[0].ctrl, std::string("\x01MSGID: 2:240/5 1") + '\0');
  EXPECT_TRUE(read_area(*kelvor::config().staging_path).empty());
}

}  // namespace
}  // namespace testing_support
