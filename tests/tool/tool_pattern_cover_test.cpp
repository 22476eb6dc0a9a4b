// When the check may say that one pattern matches every text another matches: a table of the
// cases a sysop writes, and every pair of short patterns against every short text, so that the
// check never claims a rule is covered when the matchers would let a message through to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pattern_cover.h"
#include "text/match.h"

namespace kelvor_tool {
namespace {

TEST(ToolPatternCover, SysopsPatterns) {
  const struct {
    const char *wider, *narrower;
    bool at_start, anywhere;
  } cases[] = {
      {"Joe", "Joe Sysop", true, true},
      {"joe", "JOE", true, true},
      {"Joe Sysop", "Joe", false, false},
      {"Joe", "Joe*", true, true},
      {"Joe*", "Joe", false, false},
      {"Joe*", "Joe*", true, true},
      {"Joe*", "Joey", true, false},
      {"J?e", "Joe", true, true},
      {"Joe", "J?e", false, false},
      {"*", "anything", true, true},
      {"?", "x", true, true},
      {"sale", "for sale", false, true},
      {"sale", "big*sale*now", false, true},
      {"s?le", "big sale", false, true},
      {"a?b", "a b", true, false},  // anywhere, '?' takes no blank
      {"for sale", "for*sale", false, false},
      {"Jo*e", "Jo*e", false, true},  // at the start it matches nothing, anywhere it is a wildcard
      {"Joe", "Jo*e", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.wider) + " over " + c.narrower);
    EXPECT_EQ(covers_at_start(c.wider, c.narrower), c.at_start);
    EXPECT_EQ(covers_anywhere(c.wider, c.narrower), c.anywhere);
  }
}

// Every string of the alphabet up to the length.
std::vector<std::string> strings_of(const std::string& alphabet, std::size_t length) {
  std::vector<std::string> out{""};
  for (std::size_t begin = 0, n = 0; n < length; ++n) {
    const std::size_t end = out.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (const char c : alphabet) out.push_back(out[i] + c);
    }
    begin = end;
  }
  return out;
}

TEST(ToolPatternCover, NeverClaimsMoreThanTheMatchersDo) {
  const std::vector<std::string> patterns = strings_of("aB?* ", 3);
  const std::vector<std::string> texts = strings_of("abB ", 5);
  for (const std::string& wider : patterns) {
    for (const std::string& narrower : patterns) {
      const bool at_start = covers_at_start(wider, narrower);
      const bool anywhere = covers_anywhere(wider, narrower);
      if (!at_start && !anywhere) continue;
      for (const std::string& text : texts) {
        if (at_start && kelvor::match_at_start(text.c_str(), narrower.c_str()) == 1) {
          ASSERT_EQ(kelvor::match_at_start(text.c_str(), wider.c_str()), 1)
              << "at the start: '" << wider << "' over '" << narrower << "', text '" << text << "'";
        }
        if (anywhere && kelvor::match_anywhere(text.c_str(), narrower.c_str()) == 1) {
          ASSERT_EQ(kelvor::match_anywhere(text.c_str(), wider.c_str()), 1)
              << "anywhere: '" << wider << "' over '" << narrower << "', text '" << text << "'";
        }
      }
    }
  }
}

TEST(ToolPatternCover, PatternsThatMatchAnyText) {
  for (const std::string& text : strings_of("a ", 3)) {
    if (text.empty()) continue;
    for (const char* pattern : {"*", "?"}) {
      if (matches_any_text_at_start(pattern)) {
        EXPECT_EQ(kelvor::match_at_start(text.c_str(), pattern), 1) << pattern << " " << text;
      }
    }
    for (const char* pattern : {"*", "**"}) {
      if (matches_any_text_anywhere(pattern)) {
        EXPECT_EQ(kelvor::match_anywhere(text.c_str(), pattern), 1) << pattern << " " << text;
      }
    }
  }
  EXPECT_FALSE(matches_any_text_at_start("**"));
  EXPECT_FALSE(matches_any_text_anywhere("?"));
  EXPECT_TRUE(has_inner_star("Jo*e"));
  EXPECT_FALSE(has_inner_star("Joe*"));
}

}  // namespace
}  // namespace kelvor_tool
