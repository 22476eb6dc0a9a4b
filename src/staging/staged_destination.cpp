/*
 * Splits a staged copy's control information into path and remainder, and matches such a path
 * against the area table without regard to letter case. The results are views and pointers into
 * the caller's buffer and the configuration, so they are valid only while those stay alive and
 * unchanged. The ambiguity report applies the same folding to the table itself and prints the
 * groups that hold more than one spelling.
 */
#include "staging/staged_destination.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "text/match.h"

namespace kelvor {
namespace {

bool same_path_nocase(std::string_view a, std::string_view b) {
  // Sizes are compared first because the byte comparison reads a.size() bytes from both.
  return a.size() == b.size() && bytes_compare_nocase(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

staged_destination read_destination(const char* ctrl) {
  staged_destination d;
  const char* first = std::strchr(ctrl, ' ');
  // "x AREA rest" gives the path "AREA" and the remainder "rest"; "x AREA" gives the path and a
  // null remainder; "x" leaves both unset.
  if (first == nullptr) return d;
  const char* path = first + 1;
  const char* second = std::strchr(path, ' ');
  if (second == nullptr) {
    d.path = path;
    return d;
  }
  d.path = std::string_view(path, static_cast<std::size_t>(second - path));
  d.remainder = second + 1;
  return d;
}

destination_area find_destination_area(const configuration& cfg, std::string_view staged_path) {
  destination_area found;
  for (const areanmes_struct& area : cfg.area_table) {
    if (!same_path_nocase(area.path, staged_path)) continue;
    if (found.area == nullptr) {
      // The search goes on after a match, since a later entry may spell the path differently.
      found.area = &area;
    } else if (found.area->path != area.path) {
      // The same path on two lines is one area; two spellings are two areas.
      return destination_area{nullptr, true};
    }
  }
  return found;
}

std::vector<std::vector<std::string_view>> paths_differing_in_case(const configuration& cfg) {
  // The table is newest line first; the sets are reported in the order of the file.
  std::vector<const areanmes_struct*> in_file_order;
  for (const areanmes_struct& area : cfg.area_table) in_file_order.push_back(&area);
  std::unordered_map<std::string, std::size_t> set_of;
  std::vector<std::vector<std::string_view>> sets;
  for (auto it = in_file_order.rbegin(); it != in_file_order.rend(); ++it) {
    const std::string& path = (*it)->path;
    // A new folded path gets the index its set is about to have: /A, /b, /a yield 0, 1, 0.
    const auto [entry, added] = set_of.try_emplace(folded(path), sets.size());
    if (added) sets.emplace_back();
    // Taken after emplace_back, which may move the sets in memory.
    std::vector<std::string_view>& spellings = sets[entry->second];
    bool known = false;
    for (std::string_view s : spellings) known = known || s == path;
    if (!known) spellings.emplace_back(path);
  }
  std::vector<std::vector<std::string_view>> ambiguous;
  for (auto& spellings : sets) {
    if (spellings.size() > 1) ambiguous.push_back(std::move(spellings));
  }
  return ambiguous;
}

void report_ambiguous_paths(const configuration& cfg) {
  for (const auto& spellings : paths_differing_in_case(cfg)) {
    std::string list;
    for (std::size_t i = 0; i < spellings.size(); ++i) {
      if (i > 0) list += i + 1 == spellings.size() ? " and " : ", ";
      list += spellings[i];
    }
    std::printf(
        "\nKelvor: the paths %s in SQUISH.CFG differ only in letter case; copies for them "
        "cannot be told apart and are not delivered there.\n",
        list.c_str());
  }
}

}  // namespace kelvor
