// The two wildcard matchers and the case-insensitive helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/stepwise_match.h"
#include "text/match.h"

namespace {

using kelvor::bytes_compare_nocase;
using kelvor::match_anywhere;
using kelvor::match_at_start;
using kelvor::text_compare_nocase;
using kelvor::text_to_upper;
using testing_support::stepwise_anywhere;

struct match_case {
  const char* text;
  const char* pattern;
  int expected;
};

TEST(MatchAtStart, GivesTheResultOfEveryTableCase) {
  const match_case cases[] = {
      {"JOE SMITH", "Joe*", 1},
      {"Joe", "Joe*", 0},  // a trailing '*' asks for one more character
      {"Joey", "Joe*", 1},
      {"Joe Smith", "Joe", 1},
      {"Jo", "Joe", 0},
      {"John Smith", "J*n", 0},  // a '*' inside the pattern matches nothing
      {"John Smith", "J?hn", 1},
      {"J hn", "J?hn", 1},  // here '?' accepts a blank
      {"2:123/456.7", "2:123/456", 1},
      {"2:123/456", "2:123/45", 1},
      {"2:123/456", "2:123/*", 1},
      {"2:123/456.7", "2:123/456.*", 1},
      {"2:123/456", "2:123/456.*", 0},
      {"FIDO", "FIDO", 1},
      {"FIDONET", "FIDO", 1},
      {"FIDO.GER", "FIDO.*", 1},
      {"FIDO", "FIDO.*", 0},
      {"FIDONET", "FIDO.*", 0},
      {"x", "*", 1},
      {"", "*", 0},
      {"abc", "", 0},
      {"", "", 0},
      {"joe", "JOE", 1},
      {"\xC4rger", "\xE4rger", 0},  // bytes above 0x7F are not folded
      {"[x", "{x", 0},              // nor are the signs between the two alphabets
      {"a*c", "a?c", 1},            // in the text '*' is an ordinary character
  };
  for (const match_case& c : cases) {
    EXPECT_EQ(match_at_start(c.text, c.pattern), c.expected)
        << "text '" << c.text << "' pattern '" << c.pattern << "'";
  }
  EXPECT_EQ(match_at_start(nullptr, "*"), 0);
}

TEST(MatchAnywhere, GivesTheResultOfEveryTableCase) {
  const match_case cases[] = {
      {"Big sale today", "SALE", 1},
      {"Big sale today", "s?le", 1},
      {"Big sale today", "big?sale", 0},  // '?' refuses the blank
      {"Big\tsale", "big?sale", 1},       // but takes a tab
      {"Big sale", "sale*", 0},
      {"Big sale today", "sale*", 1},
      {"John Smith", "Jo*th", 1},
      {"John Smith", "th*Jo", 0},
      {"ab", "a*b*", 0},
      {"abc", "a*b*", 1},
      {"aaab", "aab", 1},  // a failed attempt restarts one character later
      {"abab", "ab*ab", 1},
      {"abab", "ab**ab", 1},
      {"aba", "ab*ab", 0},  // occurrences may not overlap
      {"x", "*", 1},
      {"", "*", 0},
      {"", "a", 0},
      {"x", "", 1},
      {"", "", 0},
      {"ab", "b", 1},
      {"ab", "abc", 0},
      {"\xC4rger", "\xE4rger", 0},
  };
  for (const match_case& c : cases) {
    EXPECT_EQ(match_anywhere(c.text, c.pattern), c.expected)
        << "text '" << c.text << "' pattern '" << c.pattern << "'";
  }
  EXPECT_EQ(match_anywhere(nullptr, ""), 0);
}

// The declarative meaning of match_anywhere: the text is not empty, the '*'-separated segments
// occur in order without overlapping, and a trailing '*' leaves at least one character behind
// the last occurrence.
bool segment_at(const std::string& text, std::size_t at, const std::string& segment) {
  if (at + segment.size() > text.size()) return false;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const char t = text[at + i];
    const char p = segment[i];
    if (p == '?') {
      if (t == ' ') return false;
    } else if (text_compare_nocase(std::string(1, t).c_str(), std::string(1, p).c_str()) != 0) {
      return false;
    }
  }
  return true;
}

bool occurs_from(const std::string& text, std::size_t from,
                 const std::vector<std::string>& segments, std::size_t index, bool trailing_star) {
  if (index == segments.size()) return !trailing_star || from < text.size();
  for (std::size_t at = from; at + segments[index].size() <= text.size(); ++at) {
    if (segment_at(text, at, segments[index]) &&
        occurs_from(text, at + segments[index].size(), segments, index + 1, trailing_star)) {
      return true;
    }
  }
  return false;
}

int declared_anywhere(const std::string& text, const std::string& pattern) {
  if (text.empty()) return 0;
  std::vector<std::string> segments(1);
  for (char c : pattern) {
    if (c == '*') {
      segments.emplace_back();
    } else {
      segments.back() += c;
    }
  }
  const bool trailing_star = !pattern.empty() && pattern.back() == '*';
  return occurs_from(text, 0, segments, 0, trailing_star) ? 1 : 0;
}

void all_strings(const std::string& alphabet, std::size_t max_length,
                 std::vector<std::string>& out) {
  out.assign(1, "");
  for (std::size_t begin = 0, length = 1; length <= max_length; ++length) {
    const std::size_t end = out.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (char c : alphabet) out.push_back(out[i] + c);
    }
    begin = end;
  }
}

TEST(MatchAnywhere, AgreesWithTheDeclarativeRuleOnEverySmallTextAndPattern) {
  std::vector<std::string> texts;
  std::vector<std::string> patterns;
  all_strings("aAb *", 5, texts);
  all_strings("aB *?", 4, patterns);
  int mismatches = 0;
  for (const std::string& pattern : patterns) {
    for (const std::string& text : texts) {
      if (match_anywhere(text.c_str(), pattern.c_str()) != declared_anywhere(text, pattern) &&
          ++mismatches <= 5) {
        ADD_FAILURE() << "text '" << text << "' pattern '" << pattern << "'";
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Texts long enough for the vector filter, the fallback automaton (segments up to 200 bytes,
// more than one word of state) and the budget that hands over to it, over a small alphabet so
// that near misses are frequent.
TEST(MatchAnywhere, AgreesWithTheStepwiseSearchOnRandomLongInputs) {
  std::mt19937 random(20261216);
  const std::string alphabet = "aAbB ?x\xE4";
  const auto pick = [&](std::size_t n, const std::string& from) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += from[random() % from.size()];
    return out;
  };
  int mismatches = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::size_t text_len = random() % 4 == 0 ? random() % 2000 : random() % 80;
    std::string text = pick(text_len, "aAbB x\xE4");
    std::string pattern = pick(random() % (round % 10 == 0 ? 200 : 12), alphabet + "**");
    // Often a pattern cut from the text, so that it does occur.
    if (random() % 2 == 0 && text.size() > 4) {
      const std::size_t at = random() % (text.size() - 2);
      pattern = text.substr(at, 1 + random() % std::min<std::size_t>(text.size() - at - 1, 150));
      for (char& c : pattern) {
        if (random() % 8 == 0) c = "?*"[random() % 2];
      }
    }
    if (match_anywhere(text.c_str(), pattern.c_str()) !=
            stepwise_anywhere(text.c_str(), pattern.c_str()) &&
        ++mismatches <= 5) {
      ADD_FAILURE() << "text '" << text << "' pattern '" << pattern << "'";
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(MatchAnywhere, AdversarialInputsGiveTheStepwiseResult) {
  const std::string many_a(100000, 'a');
  const struct {
    std::string text, pattern;
  } cases[] = {
      {many_a, std::string(29, 'a') + "b"},
      {many_a + "b", std::string(29, 'a') + "b"},
      {many_a, std::string(100, 'a') + "b"},
      {many_a + "b", std::string(100, 'A') + "?"},
      {many_a, "a?a?a?a?a?a?a?a?a?a?a?ab"},
      {many_a + " ", std::string(70, '?') + " "},
      {many_a, "*a*a*a*a*b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_anywhere(c.text.c_str(), c.pattern.c_str()),
              stepwise_anywhere(c.text.c_str(), c.pattern.c_str()))
        << c.pattern;
  }
}

TEST(CaseHelpers, CompareWithOnlyTheAsciiLettersFolded) {
  EXPECT_EQ(text_compare_nocase("COPY", "copy"), 0);
  EXPECT_NE(text_compare_nocase("Copy ", "COPY"), 0);
  EXPECT_NE(text_compare_nocase("COP", "COPY"), 0);
  EXPECT_NE(text_compare_nocase("\xC4", "\xE4"), 0);
  EXPECT_GT(text_compare_nocase("\xE4", "a"), 0);  // bytes are taken as unsigned
  EXPECT_EQ(bytes_compare_nocase("FIDO", "fidonet", 4), 0);
  EXPECT_NE(bytes_compare_nocase("FIDO", "FID", 4), 0);  // the terminator is an ordinary byte
  EXPECT_EQ(bytes_compare_nocase("abc", "xyz", 0), 0);
  EXPECT_EQ(bytes_compare_nocase("a\0b", "A\0B", 3), 0);  // and does not end the comparison
  EXPECT_NE(bytes_compare_nocase("a\0b", "A\0C", 3), 0);

  char path[] = "d:\\msg\\fido\xE4z";
  EXPECT_EQ(text_to_upper(path), path);
  EXPECT_STREQ(path, "D:\\MSG\\FIDO\xE4Z");
}

}  // namespace
