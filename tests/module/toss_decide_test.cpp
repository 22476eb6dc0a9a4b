// Deciding apart from acting: the decision has no side effect, the trail names the first test
// each earlier rule failed with what it compared, and the fast path decides as the trail does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toss/decide.h"
#include "toss_fixture.h"

namespace testing_support {
namespace {

// The tests here build rules and a message in memory and call decide directly, so no step that
// acts on the result runs. Passing a vector makes decide record the rules it passed over, with the
// first test each one failed. The fixture appends every new rule, so rules are tried in the order
// a test creates them.
class TossDecide : public module_test {};

TEST_F(TossDecide, TrailNamesTheFirstFailedTestOfEachEarlierRule) {
  const auto* fido = area("FIDO", "msg/fido", kelvor::ECHOAREA);
  const auto* net = area("NETMAIL", "msg/net", kelvor::NETAREA);
  const auto* dest = area("DEST", "msg/dest", kelvor::LOCALAREA);
  kelvor::kstruct& other_area = rule(kelvor::action_copy, net);
  // The subject would fail too, since "x" is not in "Big sale today"; the trail must still name
  // the origin, which shows that the origin is tested before the subject.
  other_area.filters = kelvor::filter_subj;
  other_area.subj = "x";
  kelvor::kstruct& attrib = rule(kelvor::action_copy, fido);
  attrib.filters = kelvor::filter_subj;
  attrib.subj = "sale";
  // The subject "sale" would match, so only the attribute can fail: the mask asks for bit 0x0001
  // and the message carries 0.
  attrib.attrib = 0x0001;
  kelvor::kstruct& to_name = rule(kelvor::action_copy, fido);
  to_name.filters = kelvor::filter_to_name;
  to_name.to_name = "Sysop";
  kelvor::kstruct& msgid = rule(kelvor::action_copy, fido);
  // "Joe" passes as the beginning of "Joe Smith", so the address decides. FIDO is echomail, so
  // 2:999/1 is looked for in the MSGID line, and the trail shows the pattern with "MSGID: " in
  // front.
  msgid.filters = kelvor::filter_from_name | kelvor::filter_from_addr;
  msgid.from_name = "Joe";
  msgid.from_addr = "2:999/1";
  kelvor::kstruct& body = rule(kelvor::action_copy, fido);
  body.filters = kelvor::filter_body;
  body.body = "click here";
  kelvor::kstruct& acting = rule(kelvor::action_kill, fido);
  acting.filters = kelvor::filter_subj;
  acting.subj = "SALE";
  kelvor::kstruct& later = rule(kelvor::action_kill, fido);
  later.filters = kelvor::filter_subj;
  // This would match as well, but the rule before it acts first, so it must not appear in the
  // trail.
  later.subj = "big";
  for (kelvor::kstruct* r : {&other_area, &attrib, &to_name, &msgid, &body}) destination(*r, dest);

  tossed m("FIDO", "Joe Smith", "All", "Big sale today");
  m.ctrl = "\x01MSGID: 2:240/5 1234";
  m.text = "Hello\r";
  // get() takes pointers into ctrl and text, so both must have their final value before the view
  // is made.
  const kelvor::tossed_message view(*m.get());
  std::vector<kelvor::tried_rule> tried;
  const kelvor::decision d = kelvor::decide(kelvor::config(), view, &tried);
  EXPECT_EQ(d.rule, &acting);
  EXPECT_EQ(d.origin, fido);
  // The acting rule is not in the trail, only the five before it. This has to be an ASSERT because
  // the loop below indexes expected by the size of tried.
  ASSERT_EQ(tried.size(), 5u);
  const struct {
    const kelvor::kstruct* rule;
    kelvor::rule_test test;
    std::string pattern, text;
  } expected[] = {
      {&other_area, kelvor::rule_test::origin, "NETMAIL", "FIDO"},
      {&attrib, kelvor::rule_test::attrib, "0x0001", "0x0000"},
      {&to_name, kelvor::rule_test::to_name, "Sysop", "All"},
      {&msgid, kelvor::rule_test::from_addr, "MSGID: 2:999/1", "\x01MSGID: 2:240/5 1234"},
      {&body, kelvor::rule_test::body, "click here", "Hello\r"},
  };
  for (std::size_t i = 0; i < tried.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tried[i].rule, expected[i].rule);
    EXPECT_EQ(tried[i].failed, expected[i].test);
    EXPECT_EQ(tried[i].pattern, expected[i].pattern);
    EXPECT_EQ(tried[i].text, expected[i].text);
  }
  // Nothing was acted on: no copy, no counter, no flag.
  EXPECT_EQ(kelvor::decide(kelvor::config(), view).rule, &acting);
  EXPECT_TRUE(fake.messages(staging).empty());
  EXPECT_EQ(kelvor::state().killed_count, 0);
  EXPECT_EQ(m.taken(), 0);
}

TEST_F(TossDecide, NoActingRuleTriesThemAll) {
  const auto* fido = area("FIDO", "msg/fido", kelvor::ECHOAREA);
  kelvor::kstruct& r = rule(kelvor::action_kill, fido);
  r.filters = kelvor::filter_subj;
  r.subj = "nothing like it";
  // FIDO.TEST begins with FIDO, so the origin test passes and the subject is the first test to
  // fail.
  tossed m("FIDO.TEST", "Joe", "All", "hello");
  const kelvor::tossed_message view(*m.get());
  std::vector<kelvor::tried_rule> tried;
  EXPECT_EQ(kelvor::decide(kelvor::config(), view, &tried).rule, nullptr);
  ASSERT_EQ(tried.size(), 1u);
  EXPECT_EQ(tried[0].failed, kelvor::rule_test::subj);
  EXPECT_EQ(std::string(kelvor::test_name(tried[0].failed)), "SUBJ");
}

}  // namespace
}  // namespace testing_support
