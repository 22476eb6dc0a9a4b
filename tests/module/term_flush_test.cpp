// The staging flush: delivery byte for byte, destination areas kept open between copies, every
// failure with its message and result, nothing lost or delivered twice across a failed and a
// clean run, and staged messages that name no area of SQUISH.CFG.
#include <gtest/gtest.h>

#include <string>

#include "toss_fixture.h"

namespace testing_support {
namespace {

// The tests compare the output whole, so the spelling and both line breaks must match what the
// program prints, byte for byte.
const std::string kEndBanner = "\nKelvor V1.0 beta#2 terminated normaly.\n";
const std::string kWriting = "\nKelvor: writing my messages ...\n";
// Built from a count and a character because a std::string made from the literal "\0" would be
// empty. Delivered control information ends with this one byte, so the tests append it to what
// they expect.
const std::string kZero(1, '\0');

class TermFlush : public module_test {
 protected:
  // Three areas of SQUISH.CFG and one staged copy for each, in this order.
  void three_staged() {
    // The areas are spelled in mixed case here while the copies below name them in upper case, so
    // each delivery also exercises the search that ignores case.
    area("ONE", "msg/One", kelvor::ECHOAREA);
    area("TWO", "msg/two", kelvor::ECHOAREA);
    area("THREE", "msg/three", kelvor::NETAREA);
    // The three copies differ in what follows the destination path in the control information: one
    // item, nothing, and two items.
    staged("MSG/ONE", "first\r", "\x01PID: a");
    staged("MSG/TWO", "second\r", "");
    // The literal is split after \x01 because a hex escape takes every hex digit behind it:
    // written in one piece, the A of AREA would become part of the escape.
    staged("MSG/THREE", "third\r",
           "\x01"
           "AREA:FIDO\x01MSGID: 2:240/5 1");
  }

  // How many of the three copies each place holds: ONE, TWO, THREE, and the staging area
  // without those marked as delivered.
  std::vector<std::size_t> where() const {
    // The first three numbers count everything in the destinations, so a copy delivered twice
    // shows up as 2. The last one leaves out marked copies: with ONE delivered and the run stopped
    // at TWO, the staging area still holds three messages but the result is {1, 0, 0, 2}.
    return {fake.messages("msg/One").size(), fake.messages("msg/two").size(),
            fake.messages("msg/three").size(), waiting()};
  }

  // Counts each message whose mark is anything but 1, so messages that were never staged by a rule
  // count as waiting too.
  std::size_t waiting() const {
    std::size_t count = 0;
    for (const fake_message& m : fake.messages(staging)) count += m.mark == 1 ? 0 : 1;
    return count;
  }
};

// With nothing staged the "writing my messages" line is left out as well, and the run still counts
// as a success.
TEST_F(TermFlush, EmptyStagingAreaIsCleanedAndTheRunEnds) {
  std::string out;
  EXPECT_EQ(finish(out), 0);
  EXPECT_EQ(out, kEndBanner);
  EXPECT_EQ(fake.calls(fake_op::area_open), 2);  // the flush, then the cleaning
  EXPECT_EQ(fake.calls(fake_op::msg_open), 0);
  EXPECT_EQ(fake.open_areas(), 0u);
}

TEST_F(TermFlush, DeliversEachCopyWholeToTheAreaAsSquishCfgSpellsIt) {
  three_staged();
  // Taken as a copy before the run, since the flush empties the staging area and a reference into
  // it would no longer be valid at the comparison.
  const msg_header first_header = fake.messages(staging)[0].header;
  std::string out;
  ASSERT_EQ(finish(out), 0);
  // No statistic stands between the two lines, because no message was counted as processed in this
  // run.
  EXPECT_EQ(out, kWriting + kEndBanner);
  EXPECT_EQ(where(), (std::vector<std::size_t>{1, 1, 1, 0}));
  const fake_message& one = fake.messages("msg/One")[0];
  // Compares the raw bytes of the whole header, so a change to any field on the way through the
  // staging area fails the test.
  EXPECT_EQ(std::memcmp(&one.header, &first_header, sizeof first_header), 0);
  EXPECT_EQ(one.text, "first\r");
  // The path at the front of the staged control information is gone, and what followed it arrives
  // unchanged with the closing zero byte.
  EXPECT_EQ(one.ctrl, "\x01PID: a" + kZero);
  EXPECT_EQ(fake.messages("msg/two")[0].ctrl, kZero);  // nothing behind the path
  EXPECT_EQ(fake.messages("msg/three")[0].ctrl,
            "\x01"
            "AREA:FIDO\x01MSGID: 2:240/5 1" +
                kZero);
  // The upper-case name serves only for the search. Opening it directly would have created a
  // second area beside msg/One on a file system that respects case.
  EXPECT_FALSE(fake.has_area("MSG/ONE"));
  EXPECT_EQ(fake.open_areas(), 0u);
}

TEST_F(TermFlush, DeliversAMessageLargerThanTheBuffersWhole) {
  area("BIG", "msg/big", kelvor::ECHOAREA);
  // Text and control information have different lengths and fill letters, so a cut, a repeated
  // block or a mix-up of the two shows. Behind the path stand 270001 bytes of control information,
  // and 270002 must arrive with the zero byte.
  const std::string text(300000, 't');
  const std::string ctrl_rest = "\x01" + std::string(270000, 'c');
  staged("MSG/BIG", text, ctrl_rest);
  std::string out;
  ASSERT_EQ(finish(out), 0);
  const fake_message& d = fake.messages("msg/big").at(0);
  EXPECT_EQ(d.text, text);
  EXPECT_EQ(d.ctrl, ctrl_rest + kZero);
}

TEST_F(TermFlush, FailedRunLeavesOnlyUndeliveredCopiesForTheNextRun) {
  three_staged();
  fake.fail_call(fake_op::area_open, 3);  // staging, ONE, then TWO fails
  std::string out;
  EXPECT_EQ(finish(out), 1);
  // The message names the destination as the staged copy does.
  EXPECT_EQ(out, kWriting + "\nKelvor: Couldn't open dest area MSG/TWO for copie.\n");
  // ONE has its copy. THREE has none although nothing is wrong with it, because the run stops at
  // the first failure. Two copies are left waiting.
  EXPECT_EQ(where(), (std::vector<std::size_t>{1, 0, 0, 2}));

  // Nothing is staged again in between: the second run has to find its work in what the first one
  // left behind, and the injected failure hits a single call only.
  ASSERT_EQ(finish(out), 0);
  EXPECT_EQ(out, kWriting + kEndBanner);
  // ONE still holds one message, which shows that the second run passed over the marked copy
  // instead of delivering it again.
  EXPECT_EQ(where(), (std::vector<std::size_t>{1, 1, 1, 0}));
  EXPECT_EQ(fake.messages("msg/two")[0].text, "second\r");
}

// The mark is the copy's own: another program that kills a staged message between two runs
// moves no mark onto a copy that is still to be delivered.
TEST_F(TermFlush, MarksTravelWithTheirCopies) {
  three_staged();
  fake.fail_call(fake_op::area_open, 3);  // staging, ONE, then TWO fails
  std::string out;
  EXPECT_EQ(finish(out), 1);
  ASSERT_EQ(where(), (std::vector<std::size_t>{1, 0, 0, 2}));
  // The test plays the other program by going straight to the message base. Once message 1 is
  // gone, the copy for TWO moves up from number 2 to number 1. A record kept by message number
  // would now take it for delivered and lose it.
  void* area = kelvor::msgbase::open_area(staging, AREA_MODE_OPEN);
  ASSERT_EQ(kelvor::msgbase::kill_message(area, 1), 0);  // the delivered copy
  ASSERT_EQ(kelvor::msgbase::close_area(area), 0);

  ASSERT_EQ(finish(out), 0);
  // The 1 for ONE was delivered by the first run, the other two by the second.
  EXPECT_EQ(where(), (std::vector<std::size_t>{1, 1, 1, 0}));
}

TEST_F(TermFlush, NoStatisticAfterAFailure) {
  three_staged();
  // A count above zero would bring the statistic in a run that went well, so its absence below is
  // due to the failure and not to an empty count.
  kelvor::state().processed_count = 3;
  fake.fail_call(fake_op::msg_write, 1);
  std::string out;
  EXPECT_EQ(finish(out), 1);
  // The whole output is compared, so this also shows that the end banner is left out after a
  // failure.
  EXPECT_EQ(out, kWriting + "Kelvor: Couldn't write first TO msg.\n");
}

TEST_F(TermFlush, StagedMessageNamingNoAreaGoesWholeToTheFirstBadArea) {
  // Two bad areas are configured to show that the choice is fixed: the one named first takes all
  // three strays and the second stays empty.
  area("BADMSGS", "msg/bad1", kelvor::BADAREA);
  area("BADMSGS2", "msg/bad2", kelvor::BADAREA);
  area("ONE", "msg/One", kelvor::ECHOAREA);
  staged("MSG/ONE", "ours\r", "");
  fake_message foreign;  // tossed into the staging area from the network
  foreign.text = "network\r";
  // The destination is read as the text between the first blank and the next one, whatever item it
  // belongs to. Here that is 2:240/5 out of the MSGID, which is why the message below shows an
  // address where an area path would stand.
  foreign.ctrl = "\x01MSGID: 2:240/5 1a2b\x01PID: x";
  fake.add_message(staging, foreign);
  // This one has the form of a staged copy, but its path fits no configured area. A path in the
  // message is not enough to have an area opened or created; has_area below checks that.
  staged("/ETC/PASSWD", "evil\r", "");
  fake_message no_blanks;
  // Without a blank there is no path to read, so the name in the message is empty and the
  // parentheses enclose nothing.
  no_blanks.ctrl = "\x01PID:x";
  fake.add_message(staging, no_blanks);

  std::string out;
  // A stray message is reported but is no failure: the result stays 0 and the banner follows.
  ASSERT_EQ(finish(out), 0);
  EXPECT_EQ(out, kWriting +
                     "\nKelvor: Staged message 2 names no area of SQUISH.CFG (2:240/5); moved to "
                     "the bad-messages area.\n"
                     "\nKelvor: Staged message 3 names no area of SQUISH.CFG (/ETC/PASSWD); moved "
                     "to the bad-messages area.\n"
                     "\nKelvor: Staged message 4 names no area of SQUISH.CFG (); moved to the "
                     "bad-messages area.\n" +
                     kEndBanner);
  EXPECT_EQ(fake.messages("msg/One").size(), 1u);
  const auto& bad = fake.messages("msg/bad1");
  ASSERT_EQ(bad.size(), 3u);
  EXPECT_EQ(bad[0].text, "network\r");
  // Control information goes to the bad area complete. Only a delivery to the named area drops the
  // path at the front, so the second stray keeps its whole ORGAREA item too.
  EXPECT_EQ(bad[0].ctrl, foreign.ctrl + kZero);
  EXPECT_EQ(bad[1].ctrl, "\x01ORGAREA: /ETC/PASSWD " + kZero);
  EXPECT_EQ(bad[2].ctrl, no_blanks.ctrl + kZero);
  EXPECT_TRUE(fake.messages("msg/bad2").empty());
  EXPECT_FALSE(fake.has_area("/ETC/PASSWD"));
  EXPECT_TRUE(fake.messages(staging).empty());
}

TEST_F(TermFlush, StagedMessageNamingNoAreaStaysWithoutABadArea) {
  three_staged();
  // This becomes message 4, behind the three regular copies, and the output names it by that
  // number.
  fake_message foreign;
  foreign.ctrl = "\x01MSGID: 2:240/5 1a2b";
  fake.add_message(staging, foreign);
  // A deliverable copy behind the stray shows that the flush goes on after keeping one.
  staged("MSG/TWO", "again\r", "");

  std::string out;
  ASSERT_EQ(finish(out), 0);
  EXPECT_EQ(out, kWriting +
                     "\nKelvor: Staged message 4 names no area of SQUISH.CFG (2:240/5); kept in "
                     "KELVORAREA.\n" +
                     kEndBanner);
  // TWO received both of its copies, messages 2 and 5. The 1 at the end is the kept stray, which
  // carries no mark.
  EXPECT_EQ(where(), (std::vector<std::size_t>{1, 2, 1, 1}));
  // The delivered copies were removed around the kept one, and the record with them.
  ASSERT_EQ(fake.messages(staging).size(), 1u);
  // No zero byte is expected here, unlike in a delivered copy: the kept message was never
  // rewritten.
  EXPECT_EQ(fake.messages(staging)[0].ctrl, foreign.ctrl);
  EXPECT_EQ(fake.messages(staging)[0].mark, 0);
  EXPECT_EQ(fake.messages("msg/two")[1].text, "again\r");
  // The staging area and three destinations: no cleaning, it would destroy the kept copy.
  EXPECT_EQ(fake.calls(fake_op::area_open), 4);
}

TEST_F(TermFlush, DestinationsStayOpenFromCopyToCopy) {
  area("ONE", "msg/One", kelvor::ECHOAREA);
  area("TWO", "msg/two", kelvor::ECHOAREA);
  // Even numbers go to ONE and odd ones to TWO, so the destination changes with every copy. ONE
  // gets 0, 2, 4 and TWO gets 1, 3, 5, hence "4" and "5" as the third texts below.
  for (int i = 0; i < 6; ++i) staged(i % 2 == 0 ? "MSG/ONE" : "MSG/TWO", std::to_string(i), "");
  std::string out;
  ASSERT_EQ(finish(out), 0);
  EXPECT_EQ(out, kWriting + kEndBanner);
  ASSERT_EQ(fake.messages("msg/One").size(), 3u);
  EXPECT_EQ(fake.messages("msg/One")[2].text, "4");
  EXPECT_EQ(fake.messages("msg/two")[2].text, "5");
  EXPECT_EQ(fake.calls(fake_op::area_open), 1 + 2 + 1);  // staging, ONE, TWO, cleaning
  EXPECT_EQ(fake.read_opens().size(), 6u);               // one opening for each copy

  // More areas than are kept open at a time, each visited twice.
  for (int i = 0; i < 12; ++i)
    area("MANY" + std::to_string(i), "msg/many" + std::to_string(i), kelvor::LOCALAREA);
  // The rounds are the outer loop, so eleven other areas come between the two visits to any one of
  // them. An area closed meanwhile to make room has to be opened again and continued, not started
  // afresh.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 12; ++i) staged("MSG/MANY" + std::to_string(i), std::to_string(round), "");
  }
  ASSERT_EQ(finish(out), 0);
  for (int i = 0; i < 12; ++i) {
    const auto& got = fake.messages("msg/many" + std::to_string(i));
    ASSERT_EQ(got.size(), 2u) << i;
    // The joined texts check number and order at once: the copy of round 0 must come before that
    // of round 1.
    EXPECT_EQ(got[0].text + got[1].text, "01");
  }
  // Areas closed early to make room and those closed at the end must together account for every
  // opening.
  EXPECT_EQ(fake.open_areas(), 0u);
  EXPECT_TRUE(fake.messages(staging).empty());
}

TEST_F(TermFlush, SingleCopyOpensOnlyTheFirstMessage) {
  area("ONE", "msg/One", kelvor::ECHOAREA);
  staged("MSG/ONE", "only\r", "");
  std::string out;
  ASSERT_EQ(finish(out), 0);
  // The list holds the message numbers opened for reading. Just {1} means that the flush goes by
  // the message count and does not try number 2 to find the end.
  EXPECT_EQ(fake.read_opens(), std::vector<std::int32_t>{1});
  EXPECT_EQ(fake.messages("msg/One").size(), 1u);
}

TEST_F(TermFlush, DestinationPathEndsAtTheFirstBlank) {
  area("ONE", "msg/One", kelvor::ECHOAREA);
  // This configured path contains a blank and equals the staged name in full. It would win if the
  // path were read beyond its first blank.
  area("WIDE", "MSG/ONE EXTRA", kelvor::ECHOAREA, false);
  staged("MSG/ONE EXTRA", "text\r", "\x01PID: a");
  std::string out;
  ASSERT_EQ(finish(out), 0);
  ASSERT_EQ(fake.messages("msg/One").size(), 1u);
  // The path ends after MSG/ONE, so EXTRA and its blank count as control information and are
  // delivered in front of the PID item.
  EXPECT_EQ(fake.messages("msg/One")[0].ctrl, "EXTRA \x01PID: a" + kZero);
  EXPECT_FALSE(fake.has_area("MSG/ONE EXTRA"));
}

// Staged paths are upper-cased: with msg/save and msg/SAVE in SQUISH.CFG a staged MSG/SAVE
// could be either, and is never delivered to a guess.
class TermFlushAmbiguous : public TermFlush, public testing::WithParamInterface<bool> {};

// Runs once with a bad area and once without. The two runs differ in where the doubtful copy ends
// up and in the last words of the message.
TEST_P(TermFlushAmbiguous, DestinationIsNeverGuessed) {
  const bool bad_area = GetParam();
  if (bad_area) area("BADMSGS", "msg/bad", kelvor::BADAREA);
  area("LOWER", "msg/save", kelvor::LOCALAREA);
  area("UPPER", "msg/SAVE", kelvor::LOCALAREA);
  // Two lines with the same path are the counterpart: they fit the staged name twice but mean one
  // area, so there is nothing to guess and the copy is delivered once.
  area("SAME1", "msg/same", kelvor::LOCALAREA);
  area("SAME2", "msg/same", kelvor::LOCALAREA, false);
  staged("MSG/SAVE", "ambiguous\r", "\x01PID: a");
  staged("MSG/SAME", "one area on two lines\r", "");

  std::string out;
  ASSERT_EQ(finish(out), 0);
  EXPECT_EQ(out, kWriting +
                     "\nKelvor: Staged message 1 names MSG/SAVE, which fits more than one area "
                     "of SQUISH.CFG; " +
                     (bad_area ? "moved to the bad-messages area" : "kept in KELVORAREA") + ".\n" +
                     kEndBanner);
  EXPECT_TRUE(fake.messages("msg/save").empty());
  EXPECT_TRUE(fake.messages("msg/SAVE").empty());
  EXPECT_EQ(fake.messages("msg/same").size(), 1u);
  if (bad_area) {
    ASSERT_EQ(fake.messages("msg/bad").size(), 1u);
    // The ORGAREA item stays in front, so the bad area still shows where the copy was meant to go.
    EXPECT_EQ(fake.messages("msg/bad")[0].ctrl, "\x01ORGAREA: MSG/SAVE \x01PID: a" + kZero);
    EXPECT_TRUE(fake.messages(staging).empty());
  } else {
    // Only the doubtful copy is left, since the one for msg/same was removed after its delivery.
    ASSERT_EQ(fake.messages(staging).size(), 1u);
    EXPECT_EQ(fake.messages(staging)[0].text, "ambiguous\r");
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutBadArea, TermFlushAmbiguous, testing::Bool());

// One row of the failure table. The nth call of op fails, and printed is the complete output
// expected, not just a part of it. The name becomes part of the test's name, so it must be unique
// and may hold only letters, digits and underscores.
struct flush_failure {
  const char* name;
  fake_op op;
  int nth;
  std::string printed;
  std::vector<std::size_t> where;  // ONE, TWO, THREE, staging afterwards
};

class TermFlushFailure : public TermFlush, public testing::WithParamInterface<flush_failure> {};

TEST_P(TermFlushFailure, PrintsItsMessageAndKeepsWhatIsUndelivered) {
  const flush_failure& c = GetParam();
  three_staged();
  // Makes a statistic due, so that each row also proves a failed run prints none.
  kelvor::state().processed_count = 3;
  fake.fail_call(c.op, c.nth);
  std::string out;
  EXPECT_EQ(finish(out), 1);
  EXPECT_EQ(out, c.printed);
  // Looked at after the run has ended, so it shows what the next run would find.
  EXPECT_EQ(where(), c.where);
}

TEST_F(TermFlush, UnknownMessageCountIsAFailure) {
  // The count is asked for before the "writing" line is printed, so the error stands alone in the
  // output. An unknown count must not pass for an empty staging area, which would be cleaned.
  fake.hide_counts();
  std::string out;
  EXPECT_EQ(finish(out), 1);
  EXPECT_EQ(out, "\nKelvor: Couldn't get msgnumber in KELVOR TMP area.\n");
}

// The numbers follow the order of where(): ONE, TWO, THREE, waiting. In these four rows they add
// up to 3, as each copy is in exactly one place.
const std::vector<std::size_t> none_delivered{0, 0, 0, 3};
const std::vector<std::size_t> one_delivered{1, 0, 0, 2};
const std::vector<std::size_t> two_delivered{1, 1, 0, 1};
const std::vector<std::size_t> all_delivered{1, 1, 1, 0};
// A copy whose delivery failed after it was written is not removed: it may arrive twice.
const std::vector<std::size_t> first_in_flight{1, 0, 0, 3};

// The nth numbers follow from the order of calls in a run with three copies. Message openings
// alternate between staged message and new copy: 1 and 2 for the first copy, 3 and 4 for the
// second. Area openings are staging, ONE, TWO, THREE, cleaning. Area closings are three
// destinations, then staging, then the cleaned area. Lengths and reads are counted once per staged
// message. An added or reordered call in the flush shifts these numbers.
INSTANTIATE_TEST_SUITE_P(
    EveryOperation, TermFlushFailure,
    testing::Values(
        flush_failure{"open_staging", fake_op::area_open, 1,
                      "\nKelvor: Couldn't open KELVOR area.\n", none_delivered},
        flush_failure{"open_first", fake_op::msg_open, 1,
                      kWriting + "\nKelvor: Couldn't open first message in KELVORAREA.\n",
                      none_delivered},
        flush_failure{"open_next", fake_op::msg_open, 3,
                      kWriting + "\nKelvor: Couldn't open next message in KELVORAREA.\n",
                      one_delivered},
        flush_failure{"ctrl_len_first", fake_op::msg_ctrl_len, 1,
                      kWriting + "\nKelvor: Couldn't get the lenght of the Controllinfos\nfrom the "
                                 "first message in KELVORAREA.\n",
                      none_delivered},
        flush_failure{"ctrl_len_next", fake_op::msg_ctrl_len, 2,
                      kWriting +
                          "\nKelvor: Couldn't get the lenght of the Controllinfos\nfrom next "
                          "message in KELVORAREA.\n",
                      one_delivered},
        flush_failure{"text_len_first", fake_op::msg_text_len, 1,
                      kWriting + "\nKelvor: Couldn't get the lenght of the message text\nfrom the "
                                 "first message in KELVORAREA.\n",
                      none_delivered},
        flush_failure{"text_len_next", fake_op::msg_text_len, 3,
                      kWriting + "\nKelvor: Couldn't get the lenght of the message text\nfrom next "
                                 "message in KELVORAREA.\n",
                      two_delivered},
        flush_failure{"read_first", fake_op::msg_read, 1,
                      kWriting + "\nKelvor: Couldn't read first message in KELVORAREA.\n",
                      none_delivered},
        flush_failure{"read_next", fake_op::msg_read, 2,
                      kWriting + "\nKelvor: Couldn't read next message in KELVORAREA.\n",
                      one_delivered},
        flush_failure{"open_dest_first", fake_op::area_open, 2,
                      kWriting + "\nKelvor: Couldn't open dest area for copie.\n", none_delivered},
        flush_failure{"open_dest_next", fake_op::area_open, 4,
                      kWriting + "\nKelvor: Couldn't open dest area MSG/THREE for copie.\n",
                      two_delivered},
        flush_failure{"create_first", fake_op::msg_open, 2,
                      kWriting + "\nKelvor: Couldn't create copie of first message in "
                                 "KELVORAREA.\n",
                      none_delivered},
        flush_failure{"create_next", fake_op::msg_open, 4,
                      kWriting + "\nKelvor: Couldn't create copie of first message in "
                                 "KELVORAREA.\n",
                      one_delivered},
        flush_failure{"write_first", fake_op::msg_write, 1,
                      kWriting + "Kelvor: Couldn't write first TO msg.\n", none_delivered},
        flush_failure{"write_next", fake_op::msg_write, 2,
                      kWriting + "Kelvor: Couldn't write next TO msg.\n", one_delivered},
        // The staged message is closed after the copy's; the result of its close does not
        // matter.
        flush_failure{"close_destmsg", fake_op::msg_close, 1,
                      kWriting + "Kelvor: Error closing destmsg.\n", first_in_flight},
        // Destination areas are closed at the end; every copy in them is marked delivered.
        flush_failure{"close_destarea", fake_op::area_close, 2,
                      kWriting + "\nKelvor: Error closing destarea.\n", all_delivered},
        flush_failure{"mark_delivered", fake_op::msg_set_mark, 1,
                      kWriting + "\nKelvor: Couldn't mark staged message 1 as delivered; the "
                                 "next run delivers it again.\n",
                      first_in_flight},
        flush_failure{"close_staging", fake_op::area_close, 4,
                      kWriting + "\nKelvor: Error closing KELVORAREA.\n", all_delivered},
        flush_failure{"clean", fake_op::area_open, 5,
                      kWriting + "\nKelvor: Couldn't clean KELVOR AREA.\n", all_delivered},
        flush_failure{"close_cleaned", fake_op::area_close, 5,
                      kWriting + "\nKelvor: Error closing KELVORAREA.\n", all_delivered}),
    [](const testing::TestParamInfo<flush_failure>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testing_support
