/*
 * Turns date text into a packed stamp by cutting it into runs of digits and letters, then matching
 * the order of those runs against the known forms. Other characters only separate, though a slash
 * is remembered because the month-first form requires one. Short years are expanded first, and
 * every result comes from pack_stamp(), whose range test gives the fallback date for values that
 * cannot be packed.
 */
#include "ftn_date.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tosser {

namespace {

struct token {
  bool number;
  int value;  // numbers: the value (capped); words: the month 1-12, or 0
  int digits;
  std::string_view text;
};

int fold(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : static_cast<unsigned char>(c); }

int month_of(std::string_view word) {
  static constexpr std::array<std::string_view, 12> names = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  if (word.size() < 3) return 0;
  for (std::size_t m = 0; m < names.size(); ++m) {
    bool same = true;
    // Compares the first three letters only, so "June" and "JUN" both give 6.
    for (std::size_t i = 0; i < 3; ++i) same = same && fold(word[i]) == names[m][i];
    if (same) return static_cast<int>(m) + 1;
  }
  return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::vector<token> tokenize(std::string_view s, bool& has_slash) {
  std::vector<token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '/') has_slash = true;
    if (is_digit(s[i])) {
      std::size_t j = i;
      int v = 0;
      while (j < s.size() && is_digit(s[j])) {
        // The value stops growing before it reaches 1000000, so a long run of digits cannot
        // overflow, while `digits` still counts them all.
        if (v < 100000) v = v * 10 + (s[j] - '0');
        ++j;
      }
      out.push_back({true, v, static_cast<int>(j - i), s.substr(i, j - i)});
      i = j;
    } else if (is_alpha(s[i])) {
      std::size_t j = i;
      while (j < s.size() && is_alpha(s[j])) ++j;
      // Words get value 0 here; parse_ftn_date() looks the month up from the text.
      out.push_back({false, 0, 0, s.substr(i, j - i)});
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

int full_year(const token& t, int current_year) {
  if (t.digits >= 4) return t.value;
  if (t.digits == 3) return 1900 + t.value;  // years since 1900
  // With current year 2024, 74 gives 2074 and stays, while 75 gives 2075, beyond the 50 years, and
  // becomes 1975.
  int year = current_year - current_year % 100 + t.value;
  if (year > current_year + 50) year -= 100;
  if (year < current_year - 50) year += 100;
  return year;
}

}  // namespace

msg_stamp pack_stamp(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return pack_stamp(1980, 1, 1, 0, 0, 0);
  }
  msg_stamp s;
  // The day starts at bit 0, the month at bit 5 and the years since 1980 at bit 9: 15 March 2024
  // gives 15 + 96 + 22528 = 22639.
  s.date = static_cast<std::uint16_t>(day | (month << 5) | ((year - 1980) << 9));
  // Seconds are halved to fit five bits, so 13:45:30 and 13:45:31 both give 15 + 1440 + 26624 =
  // 28079.
  s.time = static_cast<std::uint16_t>((second / 2) | (minute << 5) | (hour << 11));
  return s;
}

msg_stamp pack_stamp(const std::tm& t) {
  // A leap second, 60, becomes 59; otherwise the whole time would fall back to 1980.
  return pack_stamp(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                    t.tm_sec > 59 ? 59 : t.tm_sec);
}

msg_stamp parse_ftn_date(std::string_view text, int current_year) {
  if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  bool slash = false;
  std::vector<token> t = tokenize(text, slash);
  // A leading weekday name (SEAdog form) carries nothing.
  if (!t.empty() && !t[0].number && t.size() > 1 && t[1].number) t.erase(t.begin());

  auto numbers_from = [&](std::size_t i) {
    for (std::size_t k = i; k < t.size(); ++k)
      if (!t[k].number) return false;
    return true;
  };
  // DD Mon YY HH:MM[:SS]
  if (t.size() >= 5 && t[0].number && !t[1].number && numbers_from(2)) {
    const int month = month_of(t[1].text);
    return pack_stamp(full_year(t[2], current_year), month == 0 ? 1 : month, t[0].value, t[3].value,
                      t[4].value, t.size() > 5 ? t[5].value : 0);
  }
  // MM/DD/YY HH:MM[:SS]
  if (slash && t.size() >= 5 && numbers_from(0)) {
    return pack_stamp(full_year(t[2], current_year), t[0].value, t[1].value, t[3].value, t[4].value,
                      t.size() > 5 ? t[5].value : 0);
  }
  return pack_stamp(1980, 1, 1, 0, 0, 0);
}

}  // namespace tosser
