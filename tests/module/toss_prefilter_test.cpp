// The rule prefilter spares only rules that cannot match: over random rule files and messages,
// every rule that would act on a message alone is among its candidates, and the decision with
// the prefilter is the decision of the plain walk through every rule, which never uses the
// prefilter or the origin-test index.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "config/candidates.h"
#include "config/prefilter.h"
#include "config/rule_matching.h"
#include "text/address.h"
#include "toss/decide.h"
#include "toss_fixture.h"

namespace testing_support {
namespace {

class TossPrefilter : public module_test {
 protected:
  std::mt19937 random{20261216};

  std::string pick(const std::vector<std::string>& from) { return from[random() % from.size()]; }

  // Above 0: words are now and then numbers below it, so that large rule files have many
  // different pieces to look for.
  unsigned numbers = 0;

  // Words of the texts, in changing letter case, with wildcards now and then.
  std::string words(int count, bool wildcards) {
    static const std::vector<std::string> vocabulary = {
        "Joe", "sysop", "SALE", "big", "the", "offer", "2:240/5", "MSGID:", "x", "ab", "n0de"};
    std::string out;
    for (int i = 0; i < count; ++i) {
      if (i > 0) out += ' ';
      std::string w = numbers > 0 && random() % 3 == 0 ? "No" + std::to_string(random() % numbers)
                                                       : pick(vocabulary);
      for (char& c : w) {
        if (random() % 3 == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      }
      if (wildcards && random() % 5 == 0) w[random() % w.size()] = "*?"[random() % 2];
      out += w;
    }
    return out;
  }

  void random_rules(const std::vector<const kelvor::areanmes_struct*>& areas, int count) {
    const auto* dest = area("DEST", "msg/dest", kelvor::LOCALAREA);
    for (int i = 0; i < count; ++i) {
      const std::uint32_t actions[] = {kelvor::action_copy, kelvor::action_move,
                                       kelvor::action_kill};
      kelvor::kstruct& r = rule(actions[random() % 3], areas[random() % areas.size()]);
      if (random() % 3 == 0) r.area_to_process.push_front(areas[random() % areas.size()]);
      if (r.action != kelvor::action_kill) destination(r, dest);
      const int filters = 1 + static_cast<int>(random() % 15);
      if ((filters & 1) != 0) {
        r.filters |= kelvor::filter_from_name;
        r.from_name = words(1 + static_cast<int>(random() % 2), true);
        if (random() % 2 == 0) {
          r.filters |= kelvor::filter_from_addr;
          r.from_addr = random() % 2 == 0 ? "2:240/5" : "2:24?/" + std::to_string(random() % 9);
        }
      }
      if ((filters & 2) != 0) {
        r.filters |= kelvor::filter_to_name;
        r.to_name = words(1, true);
      }
      if ((filters & 4) != 0) {
        r.filters |= kelvor::filter_subj;
        r.subj = words(1 + static_cast<int>(random() % 3), true);
      }
      if ((filters & 8) != 0) {
        r.filters |= kelvor::filter_body;
        r.body = words(1 + static_cast<int>(random() % 3), true);
      }
      if (random() % 8 == 0) r.attrib = 0x0001;
    }
  }
};

TEST_F(TossPrefilter, DecidesAsThePlainWalkOnRandomRulesAndMessages) {
  const std::vector<const kelvor::areanmes_struct*> areas = {
      area("FIDO", "msg/fido", kelvor::ECHOAREA), area("FIDO.TEST", "msg/test", kelvor::ECHOAREA),
      area("NETMAIL", "msg/net", kelvor::NETAREA), area("BAD", "msg/bad", kelvor::BADAREA)};
  const char* tags[] = {"FIDO", "FIDO.TEST", "fido.test", "NETMAIL", "BAD", "ELSEWHERE"};
  int decided = 0, decided_large = 0, mismatches = 0;
  for (int round = 0; round < 40; ++round) {
    kelvor::config().rule_list.clear();
    // Every fourth rule file is large, with more pieces than the vector filter takes.
    numbers = round % 4 == 3 ? 150 : 0;
    random_rules(areas, numbers > 0 ? 300 + static_cast<int>(random() % 200)
                                    : 5 + static_cast<int>(random() % 60));
    kelvor::index_rule_candidates(kelvor::config());
    kelvor::build_rule_prefilter(kelvor::config());
    for (int n = 0; n < 300; ++n) {
      tossed m(tags[random() % 6], words(2, false), words(1, false), words(3, false));
      m.ctrl = random() % 2 == 0 ? "\x01MSGID: " + words(1, false) + " 1234" : "";
      m.text = words(static_cast<int>(random() % 12), false) + "\r";
      m.header.attr = random() % 2;
      m.header.orig = addr(2, 240, static_cast<std::uint16_t>(random() % 7));
      const kelvor::tossed_message view(*m.get());
      std::vector<kelvor::tried_rule> trail;
      const kelvor::decision fast = kelvor::decide(kelvor::config(), view);
      const kelvor::decision plain = kelvor::decide(kelvor::config(), view, &trail);
      // Not only the first: every rule that would act alone is among the candidates.
      const std::vector<std::uint32_t>& candidates = kelvor::config().prefilter->candidates(
          view.from.view(), view.to.view(), view.subj.view(), view.ctrlinfo, view.text,
          kelvor::address_text(view.header.orig));
      const std::vector<const kelvor::kstruct*>& numbered = kelvor::config().candidates.rules;
      for (std::uint32_t r = 0; r < numbered.size(); ++r) {
        if (kelvor::acts_alone(*numbered[r], view) != nullptr &&
            !std::binary_search(candidates.begin(), candidates.end(), r) && ++mismatches <= 5) {
          ADD_FAILURE() << "round " << round << ": rule " << r << " acts but is no candidate";
        }
      }
      decided += plain.rule != nullptr ? 1 : 0;
      decided_large += numbers > 0 && plain.rule != nullptr ? 1 : 0;
      if ((fast.rule != plain.rule || fast.origin != plain.origin) && ++mismatches <= 5) {
        ADD_FAILURE() << "round " << round << ": from '" << m.header.from << "' to '" << m.header.to
                      << "' subj '" << m.header.subj << "' ctrl '" << m.ctrl << "' text '" << m.text
                      << "'";
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(decided, 1000);  // the random rules do act, so agreement means something
  EXPECT_GT(decided_large, 500);
}

// A hub's rule file: many rules share a name, some with an address of their own (with and
// without wildcards), on echomail and netmail. Judged with the answers a message keeps for its
// names and MSGID lines, the decision is that of the same rules judged one by one, unprepared,
// on a view of the message that keeps nothing.
TEST_F(TossPrefilter, SharedNamesAndAddressesAreJudgedAsOneByOne) {
  const std::vector<const kelvor::areanmes_struct*> areas = {
      area("FIDO", "msg/fido", kelvor::ECHOAREA), area("NETMAIL", "msg/net", kelvor::NETAREA)};
  const std::vector<std::string> names = {"Load Generator", "load gen", "Joe", "Jo?",
                                          "Joe*",           "Spammer"};
  const std::vector<std::string> addresses = {"2:240/5",   "2:240/50", "2:24?/5",   "2:240/*",
                                              "2:240/5.1", "1:1/1",    "2:240/5 1", "*"};
  const auto pick_from = [&](const std::vector<std::string>& from) {
    return from[random() % from.size()];
  };
  int decided = 0, mismatches = 0;
  for (int round = 0; round < 30; ++round) {
    kelvor::config().rule_list.clear();
    const int count = 20 + static_cast<int>(random() % 300);
    for (int i = 0; i < count; ++i) {
      kelvor::kstruct& r = rule(random() % 2 == 0 ? kelvor::action_copy : kelvor::action_kill,
                                areas[random() % areas.size()]);
      r.line = static_cast<unsigned>(i + 1);
      if (r.action == kelvor::action_copy) destination(r, areas[0]);
      if (random() % 4 != 0) {
        r.filters |= kelvor::filter_from_name;
        r.from_name = pick_from(names);
        if (random() % 2 == 0) {
          r.filters |= kelvor::filter_from_addr;
          r.from_addr = pick_from(addresses);
        }
      }
      if (r.filters == 0 || random() % 3 == 0) {
        r.filters |= kelvor::filter_to_name;
        r.to_name = pick_from(names);
        if (random() % 2 == 0) {
          r.filters |= kelvor::filter_to_addr;
          r.to_addr = pick_from(addresses);
        }
      }
    }
    kelvor::prepare_rule_matching(kelvor::config());
    kelvor::index_rule_candidates(kelvor::config());
    kelvor::build_rule_prefilter(kelvor::config());
    // The same rules in the same order, unprepared, without an index or a prefilter.
    kelvor::configuration plain;
    auto last = plain.rule_list.before_begin();
    for (const kelvor::kstruct& r : kelvor::config().rule_list) {
      last = plain.rule_list.insert_after(last, r);
      last->from_msgid.clear();
      last->from_msgid_literal = false;
      last->from_name_id = last->to_name_id = -1;
    }
    for (int n = 0; n < 200; ++n) {
      tossed m(random() % 2 == 0 ? "FIDO" : "NETMAIL", pick_from(names), pick_from(names), "s");
      for (int lines = static_cast<int>(random() % 7); lines > 0; --lines) {
        m.ctrl += std::string("\x01") + (random() % 3 == 0 ? "msgid: " : "MSGID: ") +
                  pick_from(addresses) + " 1a2b";
      }
      m.header.orig = addr(2, 240, static_cast<std::uint16_t>(random() % 60));
      m.header.orig.point = static_cast<std::uint16_t>(random() % 3);
      m.header.dest = addr(2, 240, static_cast<std::uint16_t>(random() % 60));
      const kelvor::decision fast =
          kelvor::decide(kelvor::config(), kelvor::tossed_message(*m.get()));
      const kelvor::decision slow = kelvor::decide(plain, kelvor::tossed_message(*m.get()));
      const unsigned fast_line = fast.rule != nullptr ? fast.rule->line : 0;
      const unsigned slow_line = slow.rule != nullptr ? slow.rule->line : 0;
      decided += slow_line != 0 ? 1 : 0;
      if ((fast_line != slow_line || fast.origin != slow.origin) && ++mismatches <= 5) {
        ADD_FAILURE() << "round " << round << ": from '" << m.header.from << "' to '" << m.header.to
                      << "' ctrl '" << m.ctrl << "': rule " << fast_line << " instead of "
                      << slow_line;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(decided, 1000);
}

}  // namespace
}  // namespace testing_support
