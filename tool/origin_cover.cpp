/*
 * Answers whether one rule's origin areas cover another's, using tables built at the first
 * question that needs them. Areas get numbers in table order, and for each number the areas whose
 * tags begin its tag are listed; a rule asked about as the wider one gets a bit per area, kept for
 * later questions.
 */
#include "origin_cover.h"

#include <algorithm>

#include "show.h"

namespace kelvor_tool {

origin_cover::origin_cover(const kelvor::configuration& cfg) : cfg_(cfg) {}

void origin_cover::number_areas() {
  std::unordered_map<std::string, std::vector<std::uint32_t>> by_tag;
  std::vector<std::string> tags;
  for (const kelvor::areanmes_struct& area : cfg_.area_table) {
    const auto n = static_cast<std::uint32_t>(tags.size());
    number_.emplace(&area, n);
    tags.push_back(upper(area.tag));
    by_tag[tags.back()].push_back(n);
  }
  begun_by_.resize(tags.size());
  for (std::uint32_t n = 0; n < tags.size(); ++n) {
    // Looks up the tag's own prefixes instead of comparing it with all other tags. With NET as 0
    // and NET.RU as 1, area 1 gets 0 and 1, while area 0 gets only itself.
    for (std::size_t length = 1; length <= tags[n].size(); ++length) {
      const auto found = by_tag.find(tags[n].substr(0, length));
      if (found == by_tag.end()) continue;
      begun_by_[n].insert(begun_by_[n].end(), found->second.begin(), found->second.end());
    }
  }
}

const std::vector<bool>& origin_cover::watched_by(const kelvor::kstruct& rule) {
  auto [entry, added] = origins_.try_emplace(&rule);
  if (added) {
    entry->second.assign(begun_by_.size(), false);
    for (const kelvor::areanmes_struct* area : rule.area_to_process) {
      // at() throws for an area that is not an entry of the table.
      entry->second[number_.at(area)] = true;
    }
  }
  return entry->second;
}

bool origin_cover::covers(const kelvor::kstruct& wider, const kelvor::kstruct& narrower) {
  if (wider.area_to_process == narrower.area_to_process) return true;
  // Must come before watched_by, which sizes its bits by begun_by_.
  if (number_.empty()) number_areas();
  const std::vector<bool>& origins = watched_by(wider);
  return std::all_of(narrower.area_to_process.begin(), narrower.area_to_process.end(),
                     [&](const kelvor::areanmes_struct* area) {
                       const std::vector<std::uint32_t>& begun = begun_by_[number_.at(area)];
                       return std::any_of(begun.begin(), begun.end(),
                                          [&](std::uint32_t n) { return origins[n]; });
                     });
}

}  // namespace kelvor_tool
