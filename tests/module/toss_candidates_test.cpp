// The index of rule candidates answers the origin test once per area tag; rule evaluation with
// it must decide every message exactly as the walk over every rule and origin area does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toss/candidates.h"
#include "toss_fixture.h"

namespace {

using testing_support::module_test;
using testing_support::tossed;

class TossCandidates : public module_test {
 protected:
  // Which rule acted on a message: the destination of its staged copy, "taken" for the KILL
  // rule, or "-" when no rule acted.
  std::string outcome(const std::string& area_tag, const std::string& subj) {
    const std::size_t staged_before = fake.messages(staging).size();
    tossed m(area_tag, "Joe", "All", subj);
    std::int32_t result = -1;
    (void)testing_support::output_of([&] { result = kelvor::evaluate_message(m.get()); });
    EXPECT_EQ(result, 0);
    const auto& staged = fake.messages(staging);
    if (staged.size() > staged_before)
      return staged.back().ctrl.substr(0, staged.back().ctrl.find(' ', 10));
    return m.taken() == 1 ? "taken" : "-";
  }
};

TEST_F(TossCandidates, IndexDecidesLikeTheWalkOverEveryRule) {
  const auto* fido = area("FIDO", "msg/fido", kelvor::ECHOAREA);
  const auto* fido_test = area("FIDO.TEST", "msg/fido_test", kelvor::ECHOAREA);
  const auto* other = area("OTHER", "msg/other", kelvor::ECHOAREA);
  area("FIDO", "msg/fido_again", kelvor::ECHOAREA);  // a tag on two lines
  const auto* net = area("NETMAIL", "msg/netmail", kelvor::NETAREA);
  const auto* a = area("A", "msg/a", kelvor::ECHOAREA);
  const auto* b = area("B", "msg/b", kelvor::ECHOAREA);

  // Rules in the order evaluation tries them; origins as ORGAREA: would list them.
  auto subject_rule = [&](std::uint32_t action, std::vector<const kelvor::areanmes_struct*> origins,
                          const char* subj, const kelvor::areanmes_struct* dest) {
    kelvor::kstruct& r = rule(action, origins.front());
    for (std::size_t i = 1; i < origins.size(); ++i) r.area_to_process.push_front(origins[i]);
    r.filters |= kelvor::filter_subj;
    r.subj = subj;
    if (dest != nullptr) destination(r, dest);
  };
  subject_rule(kelvor::action_copy, {fido_test}, "one", a);
  subject_rule(kelvor::action_copy, {fido, other}, "one", b);
  subject_rule(kelvor::action_copy, {net, fido}, "two", a);
  subject_rule(kelvor::action_kill, {other}, "two", nullptr);
  subject_rule(kelvor::action_copy, {other, fido_test}, "", b);

  const std::vector<std::string> tags = {"FIDO",    "FIDO.TEST", "fido.test", "FIDONET", "OTHER",
                                         "NETMAIL", "A",         "UNKNOWN",   ""};
  const std::vector<std::string> subjects = {"one", "two", "three"};

  std::vector<std::string> walked;
  for (const auto& tag : tags)
    for (const auto& subj : subjects)
      walked.push_back(tag + "/" + subj + ": " + outcome(tag, subj));

  kelvor::index_rule_candidates(kelvor::config());
  ASSERT_NE(kelvor::rule_candidates(kelvor::config(), "FIDO.TEST"), nullptr);
  std::vector<std::string> indexed;
  for (const auto& tag : tags)
    for (const auto& subj : subjects)
      indexed.push_back(tag + "/" + subj + ": " + outcome(tag, subj));

  EXPECT_EQ(indexed, walked);
  // The walk itself chose as the rules say: the first matching rule acts.
  EXPECT_EQ(walked[3], "FIDO.TEST/one: \x01ORGAREA: MSG/A");
  EXPECT_EQ(walked[0], "FIDO/one: \x01ORGAREA: MSG/B");
  EXPECT_EQ(walked[13], "OTHER/two: taken");
  EXPECT_EQ(walked[22], "UNKNOWN/two: -");
}

}  // namespace
