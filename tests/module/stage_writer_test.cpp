// The staging writer: the exact layout of a staged copy, one opening of the staging area for all
// copies, and every failure with its message.
#include <gtest/gtest.h>

#include <string>

#include "staging/stage.h"
#include "toss_fixture.h"

namespace testing_support {
namespace {

// Notice and text have different lengths and contents, so a missing, swapped or doubled part shows
// in the stored text.
const std::string kNotice = "NOTICE\r\r";
const std::string kText = "Body\r";
const std::string kCtrl = "\x01MSGID: 2:240/5 1234";

class StageWriter : public module_test {
 protected:
  // Stages one copy with defaults that a test overrides from the left. `out` receives what was
  // printed during the call, and the path and tag are in lower case so that the expected upper
  // case proves the conversion.
  std::int32_t stage(std::uint32_t options, std::string& out, const char* ctrl = kCtrl.c_str(),
                     const char* text = kText.c_str(), const std::string& path = "d:\\msg\\fido",
                     const std::string& tag = "fido.test") {
    // Starts at a value that is neither the 0 of success nor the 1 of failure.
    std::int32_t result = -1;
    out = output_of([&] {
      result =
          writer.stage(path.c_str(), kNotice.c_str(), text, tag.c_str(), ctrl, header, options);
    });
    return result;
  }

  msg_header header = make_header();
  // One writer lives through a whole test, so the area it opened for one copy is still there for
  // the next.
  kelvor::staging_writer writer;

  static msg_header make_header() {
    msg_header h{};
    // The value needs more than 16 bits, so a narrowed attribute would be noticed.
    h.attr = 0x10109;
    set_text(h.from, sizeof h.from, "Joe");
    h.orig = addr(2, 240, 5, 1);
    // The three bytes before this one are zero. Copying the field as a string would stop at the
    // first and lose the `x`, so only a copy of the whole header passes.
    h.ftsc_date[3] = 'x';
    return h;
  }
};

TEST_F(StageWriter, WritesTheLayoutOfEachOption) {
  const std::string line = "\x01ORGAREA: D:\\MSG\\FIDO ";
  // The literal is split because `A` is a hexadecimal digit: written in one piece, the escape
  // would swallow it and yield the byte 0x1A followed by `REA`.
  const std::string area_line =
      "\x01"
      "AREA:FIDO.TEST";
  // Bit 0x01 leaves out the notice and bit 0x02 puts the area line between the destination line
  // and the original control information. No blank follows the tag, so with 0x02 the lines read
  // `ORGAREA: D:\MSG\FIDO `, `AREA:FIDO.TEST` and `MSGID: ...`, each led by the byte 0x01.
  struct {
    const char* name;
    std::uint32_t options;
    const char* ctrl;
    const char* text;
    std::string want_text;
    std::string want_ctrl;
  } cases[] = {
      {"notice then text", 0, kCtrl.c_str(), kText.c_str(), kNotice + kText, line + kCtrl},
      {"option c", 0x01, kCtrl.c_str(), kText.c_str(), kText, line + kCtrl},
      {"option k", 0x02, kCtrl.c_str(), kText.c_str(), kNotice + kText, line + area_line + kCtrl},
      {"options c and k", 0x03, kCtrl.c_str(), kText.c_str(), kText, line + area_line + kCtrl},
      {"empty control information", 0, "", kText.c_str(), kNotice + kText, line},
      {"absent control information", 0x02, nullptr, kText.c_str(), kNotice + kText,
       line + area_line},
      {"empty text", 0, kCtrl.c_str(), "", kNotice, line + kCtrl},
      {"empty text, option c", 0x01, kCtrl.c_str(), "", "", line + kCtrl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    // The cases share one staging area, so copies pile up and only the growth by one is checked.
    const std::size_t before = fake.messages(staging).size();
    EXPECT_EQ(stage(c.options, out, c.ctrl, c.text), 0);
    EXPECT_EQ(out, "");
    ASSERT_EQ(fake.messages(staging).size(), before + 1);
    const fake_message& m = fake.messages(staging).back();
    EXPECT_EQ(m.text, c.want_text);
    // The total announced must include the notice: 8 + 5 = 13 for notice and text, 5 for the text
    // alone.
    EXPECT_EQ(m.total_len, static_cast<std::int32_t>(c.want_text.size()));
    EXPECT_EQ(m.ctrl, c.want_ctrl);  // no terminating zero
    EXPECT_EQ(std::memcmp(&m.header, &header, sizeof header), 0);
  }
  // Every copy went through one opening of the staging area, which stays open until closed.
  EXPECT_EQ(fake.calls(fake_op::area_open), 1);
  EXPECT_EQ(fake.open_areas(), 1u);
  EXPECT_EQ(writer.close(), 0);
  EXPECT_EQ(fake.open_areas(), 0u);
  EXPECT_EQ(writer.close(), 0);  // nothing left to close
}

TEST_F(StageWriter, KeepsPathsAndTagsOfAnyLengthWhole) {
  const std::string path(300, 'p');
  const std::string tag(240, 't');
  std::string out;
  ASSERT_EQ(stage(0x02, out, kCtrl.c_str(), kText.c_str(), path, tag), 0);
  // Nothing may be cut: the control information comes to 577 bytes, with the path and tag in upper
  // case.
  EXPECT_EQ(fake.messages(staging).back().ctrl, "\x01ORGAREA: " + std::string(300, 'P') + " \x01" +
                                                    "AREA:" + std::string(240, 'T') + kCtrl);
}

TEST_F(StageWriter, RefusesAnAbsentNoticeOrTextSilently) {
  std::string out;
  // Absent control information is accepted, but an absent text or notice is refused before the
  // staging area is opened, as the call count at the end shows.
  EXPECT_EQ(stage(0, out, kCtrl.c_str(), nullptr), 1);
  EXPECT_EQ(out, "");
  out = output_of([&] { EXPECT_EQ(writer.stage("p", nullptr, "t", "tag", "", header, 0), 1); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(fake.calls(fake_op::area_open), 0);
}

TEST_F(StageWriter, ReportsEachFailureAndClosesWhatItOpened) {
  struct {
    fake_op op;
    // Counted from the start of the case. Without option 0x01 the notice and the text are written
    // by separate calls, so a second write exists to fail; with it there is only one.
    int nth;
    std::uint32_t options;
    // The wording is compared byte for byte, including the blanks and line breaks that differ
    // between the two ways of writing.
    const char* printed;
    std::size_t left_open;  // a failed close leaves its handle open in the fake
  } cases[] = {
      {fake_op::area_open, 1, 0, "\nKelvor: Couldn't open or creat KELVOR TMP area D:\\MSG\\FIDO\n",
       0},
      {fake_op::msg_open, 1, 0,
       "\nKelvor:  Couldn't create the copy of the message in KELVORAREA.\n", 0},
      {fake_op::msg_open, 1, 0x01,
       "\nKelvor: Couldn't create the copy of the message in KELVORAREA.\n", 0},
      {fake_op::msg_write, 1, 0,
       "\nKelvor: Couldn't write the copy of the message in KELVORAREA.\n", 0},
      {fake_op::msg_write, 2, 0,
       "\nKelvor: Couldn't write the copy of the message in KELVORAREA.\n", 0},
      {fake_op::msg_write, 1, 0x01,
       "\nKelvor: Couldn't write the copy of the message in KELVORAREA.\n", 0},
      {fake_op::msg_close, 1, 0, "\nKelvor: Error closing msg in KELVORAREA.\n", 0},
      {fake_op::msg_close, 1, 0x01, "Kelvor: Error closing msg in KELVORAREA.\n", 0},
      // After a failed write the area is closed, and that fails too.
      {fake_op::msg_write, 1, 0x01,
       "\nKelvor: Couldn't write the copy of the message in KELVORAREA.\n"
       "\nKelvor: Error closing KELVORAREA.\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.op) << " call " << c.nth << " options " << c.options);
    const std::size_t open_before = fake.open_areas();
    const std::size_t staged_before = fake.messages(staging).size();
    // The fake numbers calls over the whole test, so the calls already made are added to reach the
    // one meant.
    fake.fail_call(c.op, fake.calls(c.op) + c.nth);
    if (c.left_open != 0) fake.fail_call(fake_op::area_close, fake.calls(fake_op::area_close) + 1);
    std::string out;
    EXPECT_EQ(stage(c.options, out), 1);
    EXPECT_EQ(out, c.printed);
    // Each failure must also close the staging area, so the next case starts by opening it again.
    EXPECT_EQ(fake.open_areas(), open_before + c.left_open);
    // If the area or the message could not be opened, nothing may have been added. For failed
    // writes and closes the number of messages is left unchecked.
    if (c.op == fake_op::area_open || c.op == fake_op::msg_open) {
      EXPECT_EQ(fake.messages(staging).size(), staged_before);
    }
  }
}

TEST_F(StageWriter, FailedCloseIsReportedAndTheNextCopyOpensTheAreaAgain) {
  std::string out;
  ASSERT_EQ(stage(0, out), 0);
  fake.fail_call(fake_op::area_close, fake.calls(fake_op::area_close) + 1);
  out = output_of([&] { EXPECT_EQ(writer.close(), 1); });
  EXPECT_EQ(out, "\nKelvor: Error closing KELVORAREA.\n");
  // The writer must give up its handle even when closing fails; this copy therefore causes the
  // second opening, and the first copy is still in the area.
  ASSERT_EQ(stage(0, out), 0);
  EXPECT_EQ(fake.calls(fake_op::area_open), 2);
  EXPECT_EQ(fake.messages(staging).size(), 2u);
}

}  // namespace
}  // namespace testing_support
