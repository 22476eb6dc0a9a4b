#include "config/area_finder.h"

#include <algorithm>
#include <tuple>

#include "text/match.h"

namespace kelvor {
area_finder::area_finder(const std::forward_list<areanmes_struct>& table) : table_(table) {
  std::uint32_t position = 0;
  for (const areanmes_struct& area : table)
    sorted_.push_back({folded(area.tag), position++, &area});
  std::sort(sorted_.begin(), sorted_.end(), [](const entry& a, const entry& b) {
    return std::tie(a.folded_tag, a.position) < std::tie(b.folded_tag, b.position);
  });
}

std::vector<area_finder::entry>::const_iterator area_finder::first_not_below(
    const std::string& folded_key) const {
  return std::lower_bound(sorted_.begin(), sorted_.end(), folded_key,
                          [](const entry& e, const std::string& k) { return e.folded_tag < k; });
}

std::vector<const areanmes_struct*> area_finder::matching(const std::string& pattern) const {
  // A tag that the pattern matches begins with the pattern's letters up to its first wildcard
  // (and the matcher reads the pattern up to a NUL, as this does).
  const std::string_view text(pattern.c_str());
  const std::string prefix = folded(text.substr(0, text.find_first_of("?*")));
  std::vector<const entry*> found;
  for (auto it = first_not_below(prefix); it != sorted_.end() && it->folded_tag.starts_with(prefix);
       ++it) {
    if (match_at_start(it->area->tag.c_str(), pattern.c_str()) == 1) found.push_back(&*it);
  }
  std::sort(found.begin(), found.end(),
            [](const entry* a, const entry* b) { return a->position < b->position; });
  std::vector<const areanmes_struct*> areas;
  areas.reserve(found.size());
  for (const entry* e : found) areas.push_back(e->area);
  return areas;
}

const areanmes_struct* area_finder::first_named(std::string_view word) const {
  const std::string key = folded(word);
  // Equal tags are sorted by their position: the first of them is the first in the table.
  const auto it = first_not_below(key);
  return it != sorted_.end() && it->folded_tag == key ? it->area : nullptr;
}

}  // namespace kelvor
