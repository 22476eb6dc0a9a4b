// The index of rule candidates answers the origin test once per area tag; rule evaluation with
// it must decide every message exactly as the walk over every rule and origin area does, and
// for every tag it must hold exactly the rules and origin areas that the walk finds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "config/candidates.h"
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
  ASSERT_TRUE(kelvor::rule_candidates(kelvor::config(), "FIDO.TEST").has_value());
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

using candidates = std::vector<std::pair<const kelvor::kstruct*, const kelvor::areanmes_struct*>>;

candidates walked(const kelvor::configuration& cfg, const std::string& tag) {
  candidates out;
  for (const kelvor::kstruct& rule : cfg.rule_list) {
    if (const auto* origin = kelvor::origin_of(rule, tag.c_str())) out.emplace_back(&rule, origin);
  }
  return out;
}

candidates indexed(const kelvor::configuration& cfg, const std::string& tag) {
  candidates out;
  const auto list = kelvor::rule_candidates(cfg, tag);
  if (!list) {
    ADD_FAILURE() << "tag " << tag << " is not indexed";
    return out;
  }
  for (std::size_t i = 0; i < list->size(); ++i)
    out.emplace_back((*list)[i].rule, (*list)[i].origin);
  return out;
}

// Short tags over a few letters, so that tags begin with one another (A, AB, A.B), stand on two
// lines, differ only in letter case (ab, AB) or in a national letter that does not fold; origin
// lists with repeats, lists shared by several rules, lists of every area, and an origin area
// that is no line of the table.
TEST(TossCandidateIndex, EveryTagGetsTheRulesAndOriginsOfTheWalk) {
  std::mt19937 random(20240305);
  const auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::string letters[] = {"A", "a", "B", "b", ".", "\xC4", "\xE4"};
  const kelvor::areanmes_struct stray{"AB", "msg/stray", kelvor::ECHOAREA};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    kelvor::configuration cfg;
    std::vector<const kelvor::areanmes_struct*> areas;
    const std::size_t area_count = 1 + below(60);
    for (std::size_t a = 0; a < area_count; ++a) {
      std::string tag;
      for (std::size_t n = 1 + below(4); n > 0; --n) tag += letters[below(std::size(letters))];
      cfg.area_table.push_front({tag, "msg/" + std::to_string(a), kelvor::ECHOAREA});
      areas.push_back(&cfg.area_table.front());
    }
    areas.push_back(&stray);
    const std::size_t rule_count = below(40);
    for (std::size_t r = 0; r < rule_count; ++r) {
      kelvor::kstruct& rule = cfg.rule_list.emplace_front();
      const std::size_t kind = below(10);
      if (kind == 0 && r > 0) {
        rule.area_to_process = std::next(cfg.rule_list.begin())->area_to_process;
      } else if (kind == 1) {
        for (const auto& area : cfg.area_table) rule.area_to_process.push_front(&area);
      } else {
        for (std::size_t n = below(12); n > 0; --n)
          rule.area_to_process.push_front(areas[below(areas.size())]);
      }
    }
    kelvor::index_rule_candidates(cfg);
    for (const auto& area : cfg.area_table) {
      ASSERT_EQ(indexed(cfg, area.tag), walked(cfg, area.tag)) << "tag " << area.tag;
    }
    EXPECT_FALSE(kelvor::rule_candidates(cfg, "NOT.IN.THE.TABLE").has_value());
  }
}

}  // namespace
