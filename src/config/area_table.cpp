/*
 * Splits each line into keyword, tag and path; the keyword gives the type code, and a line with
 * all three parts becomes either the staging settings in the configuration or a new record at the
 * front of the area table. The staging declaration may stand on any line, so its absence is an
 * error only after the loop has seen the whole file.
 */
#include "config/area_table.h"

#include <cstdio>
#include <new>

#include "config/text_lines.h"
#include "config/tokens.h"

namespace kelvor {
namespace {

struct area_keyword {
  std::string_view word;
  std::int32_t type;
};

constexpr area_keyword area_keywords[] = {
    {"NETAREA", NETAREA},   {"BADAREA", BADAREA},     {"DUPEAREA", DUPEAREA},
    {"ECHOAREA", ECHOAREA}, {"LOCALAREA", LOCALAREA},
};

// 0 when the word is no area keyword.
std::int32_t area_type_of(std::string_view word) {
  for (const area_keyword& k : area_keywords) {
    if (same_word(word, k.word)) return k.type;
  }
  return 0;
}

}  // namespace

int read_area_table(const std::string& squish_cfg_path, configuration& cfg) {
  const std::optional<std::vector<std::string>> lines = read_text_lines(squish_cfg_path);
  if (!lines) {
    std::printf("\n\nKelvor: Couldn't open Squish.Cfg at %s.\n\n", squish_cfg_path.c_str());
    return 1;
  }
  cfg.squish_cfg_path = squish_cfg_path;
  unsigned number = 0;
  for (const std::string& line : *lines) {
    // Counted before any line is skipped, so comments and foreign lines count too and the stored
    // numbers match the lines as they were read.
    ++number;
    // SQUISH.CFG lines end at a NUL, as they always have for the module.
    token_cursor cursor(std::string_view(line).substr(0, line.find('\0')));
    const std::optional<std::string_view> keyword = cursor.next(delims_d1);
    if (!keyword || keyword->front() == ';' || keyword->front() == '%') continue;
    const std::int32_t type = area_type_of(*keyword);
    if (type == 0) continue;
    const std::optional<std::string_view> tag = cursor.next(delims_d1);
    const std::optional<std::string_view> path = cursor.next(delims_d1);
    if (!tag || !path) continue;

    // The staging area is declared like an echo or local area but is no area of the table.
    if (same_word(*tag, module_keyword) && (type == ECHOAREA || type == LOCALAREA)) {
      // A later declaration overwrites an earlier one, so the last wins. Under another keyword,
      // such as NETAREA, the same tag becomes an ordinary record below.
      cfg.staging_path = std::string(*path);
      cfg.staging_line = number;
      cfg.staging_type = type;
      continue;
    }
    try {
      // Adding at the front moves no existing record, so pointers to records stay valid.
      cfg.area_table.push_front(
          areanmes_struct{std::string(*tag), std::string(*path), type, number});
    } catch (const std::bad_alloc&) {
      std::fputs("\nKelvor: Not enough memory to make an areanmes_struct\n", stdout);
      return 1;
    }
  }
  if (!cfg.staging_path) {
    std::fputs(
        "\nKelvor: No KELVORAREA in SQUISH.CFG.\n"
        "Please add the following line in SQUISH.CFG:\n"
        "LOCALAREA KELVOR [path and rootname of area(8 letters)] -$\n"
        "Example: LOCALAREA KELVOR D:\\MSG\\KELVOR -$\n",
        stdout);
    return 1;
  }
  return 0;
}

}  // namespace kelvor
