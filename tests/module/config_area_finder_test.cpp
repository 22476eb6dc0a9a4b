// The area finder answers ORGAREA: patterns and NEWAREA: tags from sorted tags; it must give
// exactly the areas, in exactly the order, of a walk over the whole table.
#include <gtest/gtest.h>

#include <forward_list>
#include <random>
#include <string>
#include <vector>

#include "config/area_finder.h"
#include "config/tokens.h"
#include "text/match.h"

namespace {

using areas = std::vector<const kelvor::areanmes_struct*>;

areas walk_matching(const std::forward_list<kelvor::areanmes_struct>& table,
                    const std::string& pattern) {
  areas out;
  for (const auto& area : table) {
    if (kelvor::match_at_start(area.tag.c_str(), pattern.c_str()) == 1) out.push_back(&area);
  }
  return out;
}

const kelvor::areanmes_struct* walk_first_named(
    const std::forward_list<kelvor::areanmes_struct>& table, const std::string& word) {
  for (const auto& area : table) {
    if (kelvor::same_word(area.tag, word)) return &area;
  }
  return nullptr;
}

// Tags and patterns over a few letters, so that tags begin with one another, stand on several
// lines and differ in letter case or in a national letter; patterns with '?' and '*' anywhere.
TEST(AreaFinder, FindsWhatTheWalkOverTheTableFinds) {
  std::mt19937 random(19940101);
  const auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::string letters[] = {"A", "a", "B", "b", ".", "\xC4", "\xE4"};
  const std::string pattern_letters[] = {"A", "b", ".", "\xC4", "?", "*"};
  const auto text = [&](const std::string* alphabet, std::size_t size, std::size_t longest) {
    std::string out;
    for (std::size_t n = 1 + below(longest); n > 0; --n) out += alphabet[below(size)];
    return out;
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::forward_list<kelvor::areanmes_struct> table;
    for (std::size_t n = below(60); n > 0; --n)
      table.push_front({text(letters, std::size(letters), 4), "msg/x", kelvor::ECHOAREA});
    const kelvor::area_finder finder(table);
    for (int probe = 0; probe < 100; ++probe) {
      const std::string pattern = text(pattern_letters, std::size(pattern_letters), 4);
      ASSERT_EQ(finder.matching(pattern), walk_matching(table, pattern)) << pattern;
      const std::string word = text(letters, std::size(letters), 4);
      ASSERT_EQ(finder.first_named(word), walk_first_named(table, word)) << word;
    }
  }
}

}  // namespace
