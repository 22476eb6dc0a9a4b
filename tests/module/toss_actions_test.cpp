// The four actions end to end: evaluate_message stages the copy, finish_active_run delivers it;
// the staged and the delivered bytes, the taken flag, the counters, and the failure messages.
#include <gtest/gtest.h>

#include <string>

#include "toss_fixture.h"

namespace testing_support {
namespace {

using kelvor::kstruct;

// Expected in front of the original text unless the rule asks for text only. The area named is the
// tag of the tossed message, FIDO.TEST, and not the configured tag FIDO that the rule refers to.
const std::string kCopied =
    "This msg was copied from area FIDO.TEST by Kelvor V1.0 beta#2 - message routing for "
    "Squish-style tossers\r\r"
    "=============== c o p i e d    m e s s a g e    f o l l o w s =============\r\r";
const std::string kMoved =
    "This msg was moved from area FIDO.TEST by Kelvor V1.0 beta#2 - message routing for "
    "Squish-style tossers\r\r"
    "=============== m o v e d    m e s s a g e    f o l l o w s =============\r\r";
const std::string kCtrl = "\x01MSGID: 2:240/5 1a2b3c4d\x01PID: Test";
const std::string kEndBanner = "\nKelvor V1.0 beta#2 terminated normaly.\n";

class TossActions : public module_test {
 protected:
  void SetUp() override {
    module_test::SetUp();
    // A later line ends up nearer the front of the area table, so the order here matters to
    // searches that take the first fit.
    dest = area("DEST", "Msg/Dest", kelvor::ECHOAREA);
    fido = area("FIDO", "msg/fido", kelvor::ECHOAREA);
    net = area("NETMAIL", "msg/netmail", kelvor::NETAREA);
    bad = area("BAD", "msg/bad", kelvor::BADAREA);
  }

  kstruct& rule_to_dest(std::uint32_t action, const kelvor::areanmes_struct* origin) {
    // A reference to the rule is returned, so a test can still add options or attributes before it
    // tosses.
    kstruct& r = rule(action, origin);
    destination(r, dest);
    return r;
  }

  std::int32_t toss(tossed& m, std::string& out) {
    std::int32_t result = -1;
    out = output_of([&] { result = kelvor::evaluate_message(m.get()); });
    return result;
  }

  static void prepare(tossed& m) {
    // The fields get distinct values, among them a point in the destination address, so that a
    // field lost on the way shows in the comparison of the whole header.
    m.header.attr = 0x0001;
    m.header.orig = addr(2, 240, 5);
    m.header.dest = addr(2, 240, 1, 7);
    m.header.date_written = msg_stamp{0x1234, 0x5678};
    m.header.replyto = 77;
    set_text(m.header.ftsc_date, sizeof m.header.ftsc_date, "05 Mar 24  12:00:00");
    m.ctrl = kCtrl;
    m.text = "Hello all\r";
  }

  const kelvor::areanmes_struct* dest = nullptr;
  const kelvor::areanmes_struct* fido = nullptr;
  const kelvor::areanmes_struct* net = nullptr;
  const kelvor::areanmes_struct* bad = nullptr;
};

TEST_F(TossActions, CopyIsStagedThenDeliveredByteForByte) {
  kstruct& r = rule_to_dest(kelvor::action_copy, fido);
  // The attribute is added to those the message has: 0x0001 and 0x0200 give the 0x0201 expected in
  // the copy.
  r.newattrib = 0x0200;
  tossed m("FIDO.TEST", "Sysop", "All", "Hi");
  prepare(m);
  // Set beforehand, so the check after the toss shows that a copy leaves the flag alone and the
  // original is still tossed to its own area.
  m.record.taken = 0;
  std::string out;
  ASSERT_EQ(toss(m, out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(m.taken(), 0);

  ASSERT_EQ(fake.messages(staging).size(), 1u);
  const fake_message& s = fake.messages(staging)[0];
  EXPECT_EQ(s.text, kCopied + m.text);
  // The destination Msg/Dest is staged in upper case and closed by a blank. The message's own
  // control information follows unchanged.
  EXPECT_EQ(s.ctrl, "\x01ORGAREA: MSG/DEST " + kCtrl);

  // Starts from the tossed header and changes the attributes only, so everything else has to pass
  // through both steps untouched.
  msg_header want = m.header;
  want.attr = 0x0201;
  ASSERT_EQ(finish(out), 0);
  EXPECT_EQ(out,
            "\nKelvor: writing my messages ...\n"
            "\nStatistic:\n\n0 messages moved\n0 messages killed\n1 message copied\n"
            "0 messages readdressed\n\n1 message totaly processed\n" +
                kEndBanner);
  ASSERT_EQ(fake.messages("Msg/Dest").size(), 1u);
  const fake_message& d = fake.messages("Msg/Dest")[0];
  EXPECT_EQ(std::memcmp(&d.header, &want, sizeof want), 0);
  EXPECT_EQ(d.text, kCopied + m.text);
  EXPECT_EQ(d.ctrl, kCtrl + std::string(1, '\0'));
  EXPECT_TRUE(fake.messages(staging).empty());
  EXPECT_EQ(kelvor::state().notice_buffer, nullptr);
}

TEST_F(TossActions, CopyIsMadeEvenWithoutTheNoticeBuffer) {
  rule_to_dest(kelvor::action_copy, fido);
  kelvor::state().notice_buffer.reset();  // FEATUREINIT could not have it
  tossed m("FIDO.TEST", "Sysop", "All", "Hi");
  std::string out;
  ASSERT_EQ(toss(m, out), 0);
  EXPECT_EQ(fake.messages(staging).at(0).text, kCopied + m.text);
}

TEST_F(TossActions, MoveWithOptionsCAndKTakesTheMessage) {
  kstruct& r = rule_to_dest(kelvor::action_move, fido);
  r.options = kelvor::option_text_only | kelvor::option_area_line;
  // The tag is in lower case and longer than FIDO, and the rule still applies: it asks only that
  // the tossed tag begin with the rule's area, whatever the case. The control line below carries
  // the tag in upper case.
  tossed m("fido.test", "Sysop", "All", "Hi");
  prepare(m);
  std::string out;
  ASSERT_EQ(toss(m, out), 0);
  EXPECT_EQ(m.taken(), 1);
  EXPECT_EQ(kelvor::state().moved_count, 1);
  ASSERT_EQ(fake.messages(staging).size(), 1u);
  EXPECT_EQ(fake.messages(staging)[0].ctrl,
            "\x01ORGAREA: MSG/DEST \x01"
            "AREA:FIDO.TEST" +
                kCtrl);

  ASSERT_EQ(finish(out), 0);
  const fake_message& d = fake.messages("Msg/Dest").at(0);
  EXPECT_EQ(d.text, m.text);
  // Delivery removes the ORGAREA item only. The AREA line behind it is part of the copy and stays.
  EXPECT_EQ(d.ctrl,
            "\x01"
            "AREA:FIDO.TEST" +
                kCtrl + std::string(1, '\0'));
}

TEST_F(TossActions, MoveOutOfTheBadAreaGetsNoAreaLine) {
  kstruct& r = rule_to_dest(kelvor::action_move, bad);
  r.options = kelvor::option_area_line;
  tossed m("BAD", "Sysop", "All", "Hi");
  prepare(m);
  // An empty text leaves the notice as the whole text of the copy.
  m.text = "";
  std::string out;
  ASSERT_EQ(toss(m, out), 0);
  const fake_message& s = fake.messages(staging).at(0);
  // The option is set, but no AREA line appears because the rule's area is a bad area.
  EXPECT_EQ(s.ctrl, "\x01ORGAREA: MSG/DEST " + kCtrl);
  EXPECT_EQ(s.text,
            "This msg was moved from area BAD by Kelvor V1.0 beta#2 - message routing for "
            "Squish-style tossers\r\r"
            "=============== m o v e d    m e s s a g e    f o l l o w s =============\r\r");
}

TEST_F(TossActions, KillStagesNothing) {
  rule(kelvor::action_kill, fido);
  tossed m("FIDO", "Sysop", "All", "Hi");
  std::string out;
  ASSERT_EQ(toss(m, out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(m.taken(), 1);
  EXPECT_EQ(kelvor::state().killed_count, 1);
  // Not even the staging area is opened for a kill, which only sets the flag and the counter.
  EXPECT_EQ(fake.calls(fake_op::area_open), 0);
}

TEST_F(TossActions, ReaddressChangesTheDestinationAddressOfTheCopy) {
  kstruct& r = rule(kelvor::action_readdress, net);
  // Both filters have to fit. The star takes any name, here Joe, and 2:240/1 without a point also
  // takes the message's 2:240/1.7.
  r.filters = kelvor::filter_to_name | kelvor::filter_to_addr;
  r.to_name = "*";
  r.to_addr = "2:240/1";
  r.newtoaddr = "2:240/5";
  tossed m("NETMAIL", "Sysop", "Joe", "Hi");
  prepare(m);
  std::string out;
  ASSERT_EQ(toss(m, out), 0);
  EXPECT_EQ(m.taken(), 1);
  EXPECT_EQ(kelvor::state().readdressed_count, 1);

  const fake_message& s = fake.messages(staging).at(0);
  // The notice writes the point only where there is one: 2:240/1.7 for the old address and 2:240/5
  // for the new.
  EXPECT_EQ(s.text,
            "Kelvor V1.0 beta#2 has readdressed the destination of this msg.\r"
            "destination address 2:240/1.7 has been changed to 2:240/5. \r\r"
            "============ r e a d d r e s s e d   m e s s a g e   f o l l o w s "
            "============\r\rHello all\r");
  // Without NEWAREA the copy goes back to the tossed area itself.
  EXPECT_EQ(s.ctrl, "\x01ORGAREA: MSG/NETMAIL " + kCtrl);
  const net_addr new_dest = s.header.dest;
  const net_addr orig = s.header.orig;
  // The point 7 of the old destination is not carried over: a new address without a point gives
  // point 0. The sender happens to have the same address and is unchanged.
  EXPECT_EQ(address_string(new_dest), "2:240/5.0");
  EXPECT_EQ(address_string(orig), "2:240/5.0");

  ASSERT_EQ(finish(out), 0);
  const net_addr delivered = fake.messages("msg/netmail").at(0).header.dest;
  EXPECT_EQ(address_string(delivered), "2:240/5.0");
}

TEST_F(TossActions, ReaddressWithoutNewareaTakesTheFirstTagThatBeginsWithTheTossedTag) {
  area("NETMAIL.OUT", "msg/netout", kelvor::NETAREA);  // a later line: front of the table
  kstruct& r = rule(kelvor::action_readdress, net);
  r.newtoaddr = "2:240/5";
  tossed m("NETMAIL", "Sysop", "Joe", "Hi");
  std::string out;
  ASSERT_EQ(toss(m, out), 0);
  // NETMAIL.OUT begins with the tossed tag NETMAIL and stands before it in the table, so it is
  // taken although an exact match follows.
  EXPECT_EQ(fake.messages(staging).at(0).ctrl, "\x01ORGAREA: MSG/NETOUT ");
}

TEST_F(TossActions, ReaddressWithNowhereToGoLeavesTheMessageAlone) {
  kstruct& r = rule(kelvor::action_readdress, net);
  r.newtoaddr = "2:240/5";
  // The two comparisons run in opposite directions. The rule for NETMAIL applies because NETMAILX
  // begins with it, but a destination needs a configured tag that begins with NETMAILX.
  tossed m("NETMAILX", "Sysop", "Joe", "Hi");  // no area tag begins with NETMAILX
  std::string out;
  ASSERT_EQ(toss(m, out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(m.taken(), 0);
  EXPECT_EQ(kelvor::state().readdressed_count, 0);
  // The message counts as processed even though nothing was done with it.
  EXPECT_EQ(kelvor::state().processed_count, 1);
  EXPECT_TRUE(fake.messages(staging).empty());
}

TEST_F(TossActions, StagingFailureIsReportedAndTheMessageTossedAsUsual) {
  // Each row expects two messages: the first from the staging step that failed, the second from
  // the action that needed it. Only the copy action names ORGAREA in the second.
  struct {
    std::uint32_t action;
    fake_op op;
    const char* printed;
  } cases[] = {
      {kelvor::action_copy, fake_op::area_open,
       "\nKelvor: Couldn't open or creat KELVOR TMP area MSG/DEST\n"
       "\nKelvor: Couldn't make msg in KELVORAREA with ORGAREA:Msg/Dest\n"},
      {kelvor::action_move, fake_op::msg_open,
       "\nKelvor:  Couldn't create the copy of the message in KELVORAREA.\n"
       "\nKelvor: Couldn't make msg in Msg/Dest\n"},
      {kelvor::action_readdress, fake_op::msg_close,
       "\nKelvor: Error closing msg in KELVORAREA.\n"
       "\nKelvor: Couldn't make msg in Msg/Dest\n"},
      {kelvor::action_copy, fake_op::msg_write,
       "\nKelvor: Couldn't write the copy of the message in KELVORAREA.\n"
       "\nKelvor: Couldn't make msg in KELVORAREA with ORGAREA:Msg/Dest\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // Drops the rule of the previous row, which could otherwise act on this row's message.
    kelvor::config().rule_list.clear();
    kstruct& r = rule_to_dest(c.action, c.action == kelvor::action_readdress ? net : fido);
    r.newtoaddr = "2:240/5";
    // Calls are counted across all rows, so the next one is addressed relative to the count so
    // far.
    fake.fail_call(c.op, fake.calls(c.op) + 1);
    tossed m(c.action == kelvor::action_readdress ? "NETMAIL" : "FIDO", "Sysop", "Joe", "Hi");
    m.record.taken = 0;
    std::string out;
    EXPECT_EQ(toss(m, out), 1);
    EXPECT_EQ(out, c.printed);
    // The flag stays clear even for a move or a readdress. Setting it without a staged copy would
    // lose the message.
    EXPECT_EQ(m.taken(), 0);
    const kelvor::run_state& s = kelvor::state();
    // The state is not reset between rows, so the sum has to stay 0 through all of them.
    EXPECT_EQ(s.copied_count + s.moved_count + s.readdressed_count, 0);
  }
}

}  // namespace
}  // namespace testing_support
