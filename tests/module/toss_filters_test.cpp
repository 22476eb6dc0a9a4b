// Which rule acts on a tossed message: the origin test, every filter kind with its matcher, and
// the precedence of the rule list.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "toss_fixture.h"

namespace testing_support {
namespace {

using kelvor::kstruct;

// One row of the table: a COPY rule for origin_tag is adjusted by rule, a default message tossed
// in tossed_tag is adjusted by message, and acts says whether the rule must then copy it. A row
// states only what differs from the defaults set in TossFilters::acts.
struct filter_case {
  const char* name;
  const char* origin_tag;
  std::int32_t origin_type;
  const char* tossed_tag;
  std::function<void(kstruct&)> rule;
  std::function<void(tossed&)> message;
  bool acts;
};

// The filter bit is set together with its value. The address bit is added only when an address is
// given, so a row can test the name alone.
void from(kstruct& r, const char* name, const char* address = nullptr) {
  r.filters |= kelvor::filter_from_name;
  r.from_name = name;
  if (address != nullptr) {
    r.filters |= kelvor::filter_from_addr;
    r.from_addr = address;
  }
}

// Works like from, for the addressee. Bits are added with |=, so a row can combine several filters
// on one rule.
void to(kstruct& r, const char* name, const char* address = nullptr) {
  r.filters |= kelvor::filter_to_name;
  r.to_name = name;
  if (address != nullptr) {
    r.filters |= kelvor::filter_to_addr;
    r.to_addr = address;
  }
}

// All rows of the table run in one fixture, so SetUp does not run between them; acts clears the
// configuration itself and measures the counter as a difference.
class TossFilters : public module_test {
 protected:
  // Whether a single COPY rule for the origin area acts on the message.
  bool acts(const filter_case& c) {
    // A rule left from the previous row could act in place of the one under test. Rules hold
    // pointers to area lines, so the two lists are emptied together.
    kelvor::config().rule_list.clear();
    kelvor::config().area_table.clear();
    const auto* dest = area("DEST", "msg/dest", kelvor::ECHOAREA);
    kstruct& r = rule(kelvor::action_copy, area(c.origin_tag, "msg/origin", c.origin_type));
    destination(r, dest);
    c.rule(r);
    // The defaults are chosen so that rows can match or miss them: from Sysop at 2:240/5, to Joe
    // Smith at 2:240/1.7, with no control information and the text "Hello".
    tossed m(c.tossed_tag, "Sysop", "Joe Smith", "Big sale today");
    m.header.orig = addr(2, 240, 5);
    m.header.dest = addr(2, 240, 1, 7);
    // Runs after the defaults so that a row can override them, and before get(), which takes
    // pointers to the strings as they are then.
    c.message(m);
    // The run state keeps counting from row to row, so the copy is recognised by a rise of exactly
    // one and not by a total.
    const std::int32_t before = kelvor::state().copied_count;
    std::int32_t result = -1;
    const std::string out = output_of([&] { result = kelvor::evaluate_message(m.get()); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "");
    return kelvor::state().copied_count == before + 1;
  }
};

// Leaves the rule without any filter, so the origin area alone decides.
const auto no_rule = [](kstruct&) {};
const auto as_is = [](tossed&) {};

TEST_F(TossFilters, DecideAsTheirMatchersSay) {
  // Fills the from field to its last byte, leaving no terminating null. One row asks for a 37th
  // letter, "J", which is also how the default addressee begins, so a read running on into that
  // name would match wrongly.
  const std::string full_from(36, 'A');
  // Each row isolates one matching rule. For the attribute mask every bit asked for must be
  // present and extra bits do not matter: 0x108 against 0x10109 leaves 0x108 and passes, while
  // against 0x100 the bit 0x008 is missing and the rule fails.
  const filter_case cases[] = {
      {"origin tag begins the tossed tag", "FIDO", kelvor::ECHOAREA, "fido.test", no_rule, as_is,
       true},
      {"tossed tag shorter than the origin tag", "FIDO.TEST", kelvor::ECHOAREA, "FIDO", no_rule,
       as_is, false},
      {"attribute mask: every bit carried", "FIDO", kelvor::ECHOAREA, "FIDO",
       [](kstruct& r) { r.attrib = 0x108; }, [](tossed& m) { m.header.attr = 0x10109; }, true},
      {"attribute mask: one bit missing", "FIDO", kelvor::ECHOAREA, "FIDO",
       [](kstruct& r) { r.attrib = 0x108; }, [](tossed& m) { m.header.attr = 0x100; }, false},
      {"attribute mask 0 takes attribute word 0", "FIDO", kelvor::ECHOAREA, "FIDO", no_rule,
       [](tossed& m) { m.header.attr = 0; }, true},
      {"to name with trailing star needs one more letter", "FIDO", kelvor::ECHOAREA, "FIDO",
       [](kstruct& r) { to(r, "Joe Smith*"); }, as_is, false},
      {"to name: beginning, case folded", "FIDO", kelvor::ECHOAREA, "FIDO",
       [](kstruct& r) { to(r, "JOE*"); }, as_is, true},
      {"to name: '?' stands for a blank", "FIDO", kelvor::ECHOAREA, "FIDO",
       [](kstruct& r) { to(r, "Joe?Smith"); }, as_is, true},
      {"netmail from address: beginning of the text", "NET", kelvor::NETAREA, "NET",
       [](kstruct& r) { from(r, "Sysop", "2:240/5"); },
       [](tossed& m) { m.header.orig = addr(2, 240, 50); }, true},
      {"netmail from address differs", "NET", kelvor::NETAREA, "NET",
       [](kstruct& r) { from(r, "Sysop", "2:240/5"); },
       [](tossed& m) { m.header.orig = addr(2, 241, 5); }, false},
      {"netmail from address: inner star matches nothing", "NET", kelvor::NETAREA, "NET",
       [](kstruct& r) { from(r, "Sysop", "2:*/5"); }, as_is, false},
      {"echomail from address: MSGID line, not the header", "FIDO", kelvor::ECHOAREA, "FIDO",
       [](kstruct& r) { from(r, "Sysop", "2:240/5"); },
       [](tossed& m) {
         // The header address is made to differ from the pattern, so the row passes only if the
         // address comes from the MSGID line. That line stands second, behind PID, so the search
         // must go past the first control line.
         m.header.orig = addr(9, 9, 9);
         m.ctrl = "\x01PID: x\x01MSGID: 2:240/5 1a2b3c4d";
       },
       true},
      {"echomail from address: header alone does not count", "FIDO", kelvor::ECHOAREA, "FIDO",
       [](kstruct& r) { from(r, "Sysop", "2:240/5"); }, [](tossed& m) { m.ctrl = "\x01PID: x"; },
       false},
      {"echomail from address: inner star searches the MSGID", "FIDO", kelvor::ECHOAREA, "FIDO",
       [](kstruct& r) { from(r, "Sysop", "2:*/5"); },
       [](tossed& m) { m.ctrl = "\x01MSGID: 2:240/5 1a2b3c4d"; }, true},
      {"echomail from address longer than 24 characters is never cut", "FIDO", kelvor::ECHOAREA,
       "FIDO", [](kstruct& r) { from(r, "Sysop", "2:240/5.12345@fidonet.example"); },
       [](tossed& m) { m.ctrl = "\x01MSGID: 2:240/5.12345@fidonet.other 1a2b"; }, false},
      {"echomail to address is ignored", "FIDO", kelvor::ECHOAREA, "FIDO",
       [](kstruct& r) { to(r, "Joe", "9:9/9"); }, as_is, true},
      {"netmail to address is tested", "NET", kelvor::NETAREA, "NET",
       [](kstruct& r) { to(r, "Joe", "9:9/9"); }, as_is, false},
      {"netmail to address with point", "NET", kelvor::NETAREA, "NET",
       [](kstruct& r) { to(r, "Joe", "2:240/1.7"); }, as_is, true},
      {"subject anywhere, '?' for a letter", "FIDO", kelvor::ECHOAREA, "FIDO",
       [](kstruct& r) {
         r.filters |= kelvor::filter_subj;
         // Found inside "Big sale today", with '?' standing for the "a" of "sale"; a subject
         // pattern need not start at the beginning as a name does.
         r.subj = "s?le";
       },
       as_is, true},
      {"subject: '?' refuses a blank", "FIDO", kelvor::ECHOAREA, "FIDO",
       [](kstruct& r) {
         r.filters |= kelvor::filter_subj;
         // Here '?' would have to stand for the blank in "Big sale". Subjects refuse that, whereas
         // the name pattern "Joe?Smith" above accepts it.
         r.subj = "big?sale";
       },
       as_is, false},
      {"subject: star between segments", "FIDO", kelvor::ECHOAREA, "FIDO",
       [](kstruct& r) {
         r.filters |= kelvor::filter_subj;
         // The star covers " sale " between the two segments.
         r.subj = "big*today";
       },
       as_is, true},
      {"body found in the control information only", "FIDO", kelvor::ECHOAREA, "FIDO",
       [](kstruct& r) {
         r.filters |= kelvor::filter_body;
         // The text stays "Hello", so a match can only come from the control information.
         r.body = "TID: ?uper";
       },
       [](tossed& m) { m.ctrl = "\x01TID: Super 1.0"; }, true},
      {"body found in the text", "FIDO", kelvor::ECHOAREA, "FIDO",
       [](kstruct& r) {
         r.filters |= kelvor::filter_body;
         // The star covers the carriage return between "free" and "money", so a body pattern can
         // span two lines.
         r.body = "free*money";
       },
       [](tossed& m) { m.text = "Get free\rmoney now\r"; }, true},
      {"body: '?' refuses a blank", "FIDO", kelvor::ECHOAREA, "FIDO",
       [](kstruct& r) {
         r.filters |= kelvor::filter_body;
         r.body = "free?money";
       },
       [](tossed& m) { m.text = "free money"; }, false},
      {"from name read within its 36 bytes", "FIDO", kelvor::ECHOAREA, "FIDO",
       [&](kstruct& r) { from(r, (full_from + "J").c_str()); },
       [&](tossed& m) { std::memcpy(m.header.from, full_from.data(), 36); }, false},
      {"from name filling its 36 bytes", "FIDO", kelvor::ECHOAREA, "FIDO",
       [&](kstruct& r) { from(r, full_from.c_str()); },
       [&](tossed& m) { std::memcpy(m.header.from, full_from.data(), 36); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(acts(c), c.acts);
  }
}

// Three rules cover the same area: the KILL rule fails on its subject and is passed over, the COPY
// rule acts, and the MOVE rule, which would match too, must not be reached.
TEST_F(TossFilters, FirstMatchingRuleActsAlone) {
  const auto* dest = area("DEST", "msg/dest", kelvor::ECHOAREA);
  const auto* fido = area("FIDO", "msg/fido", kelvor::ECHOAREA);
  kstruct& skipped = rule(kelvor::action_kill, fido);
  skipped.filters = kelvor::filter_subj;
  skipped.subj = "nothing like it";
  destination(rule(kelvor::action_copy, fido), dest);  // sorting puts COPY before MOVE
  destination(rule(kelvor::action_move, fido), dest);

  tossed m("FIDO", "Sysop", "Joe", "Hi");
  m.record.taken = 0;
  EXPECT_EQ(kelvor::evaluate_message(m.get()), 0);
  EXPECT_EQ(m.taken(), 0);
  const kelvor::run_state& s = kelvor::state();
  EXPECT_EQ(s.processed_count, 1);
  EXPECT_EQ(s.copied_count, 1);
  // One sum checks three counters: a second rule acting after the copy would raise one of them.
  EXPECT_EQ(s.moved_count + s.killed_count + s.readdressed_count, 0);
  EXPECT_EQ(fake.messages(staging).size(), 1u);
}

TEST_F(TossFilters, UnmatchedMessageIsOnlyCounted) {
  destination(rule(kelvor::action_copy, area("FIDO", "msg/fido", kelvor::ECHOAREA)),
              area("DEST", "msg/dest", kelvor::ECHOAREA));
  tossed m("OTHER", "Sysop", "Joe", "Hi");
  // A value that differs from the initial 0, so finding 5 again shows that the field was left
  // alone and not merely written with 0.
  m.record.taken = 5;
  EXPECT_EQ(kelvor::evaluate_message(m.get()), 0);
  EXPECT_EQ(m.taken(), 5);
  EXPECT_EQ(kelvor::state().processed_count, 1);
  EXPECT_EQ(kelvor::state().copied_count, 0);
}

TEST_F(TossFilters, InactiveRunCountsAndTouchesNothing) {
  // The rule has no filter and its origin fits the message, so it would kill the message in an
  // active run.
  rule(kelvor::action_kill, area("FIDO", "msg/fido", kelvor::ECHOAREA));
  kelvor::state().plugin_active = 0;
  tossed m("FIDO", "Sysop", "Joe", "Hi");
  EXPECT_EQ(kelvor::evaluate_message(m.get()), 0);
  EXPECT_EQ(m.taken(), 0);
  // Unlike an unmatched message, which still counts as processed, a message in an inactive run is
  // not counted at all.
  EXPECT_EQ(kelvor::state().processed_count, 0);
  EXPECT_EQ(kelvor::state().killed_count, 0);
}

}  // namespace
}  // namespace testing_support
