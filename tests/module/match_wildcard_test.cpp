// The two wildcard matchers and the case-insensitive helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toss/match.h"

namespace {

using kelvor::bytes_compare_nocase;
using kelvor::match_anywhere;
using kelvor::match_at_start;
using kelvor::text_compare_nocase;
using kelvor::text_to_upper;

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
