/*
 * Reads the configuration in one pass: each line is stored whole, split into words and, by its
 * first word, turned into a module path, an address or an area. Lines with too few words, an
 * address that does not parse or another keyword remain as text only, without an error.
 */
#include "squish_cfg.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "ftn_address.h"

namespace tosser {

namespace {
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

struct keyword_kind {
  std::string_view keyword;
  area_kind kind;
};
constexpr keyword_kind area_keywords[] = {{"ECHOAREA", area_kind::echo},
                                          {"NETAREA", area_kind::net},
                                          {"BADAREA", area_kind::bad},
                                          {"DUPEAREA", area_kind::dupe},
                                          {"LOCALAREA", area_kind::local}};
}  // namespace

// Only ASCII letters fold, whatever the locale; other bytes must match exactly.
bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The words are views into the caller's characters and last only as long as those do.
std::vector<std::string_view> line_words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    std::size_t end = i;
    while (end < line.size() && !blank(line[end])) ++end;
    if (end > i) out.emplace_back(line.substr(i, end - i));
    i = end;
  }
  return out;
}

// Appends to `out` without clearing it; after a read error the lines read so far are still there.
bool read_squish_cfg(const std::string& path, squish_config& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    out.lines.push_back(line);
    const auto w = line_words(out.lines.back());
    // Words are never empty, so w[0][0] exists once the list has a word.
    if (w.empty() || w[0][0] == ';' || w[0][0] == '%') continue;
    if (equal_nocase(w[0], "FEATURE")) {
      if (w.size() >= 2) out.feature_paths.emplace_back(w[1]);
      continue;
    }
    if (equal_nocase(w[0], "ADDRESS")) {
      if (w.size() >= 2) {
        if (auto a = parse_ftn_address(w[1])) out.addresses.push_back(*a);
      }
      continue;
    }
    for (const auto& k : area_keywords) {
      if (equal_nocase(w[0], k.keyword) && w.size() >= 3) {
        out.areas.push_back({k.kind, std::string(w[1]), std::string(w[2])});
      }
    }
  }
  // getline stops alike at the end of the file and on a failure; bad() tells the two apart.
  if (in.bad()) {
    error = "read error";
    return false;
  }
  return true;
}

}  // namespace tosser
