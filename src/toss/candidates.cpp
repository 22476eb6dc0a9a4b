#include "toss/candidates.h"

#include "toss/match.h"

namespace kelvor {

const areanmes_struct* origin_of(const kstruct& rule, const char* area_tag) {
  // The comparison stops at the first difference, so it never reads behind the end of the
  // shorter text.
  for (const areanmes_struct* area : rule.area_to_process) {
    if (bytes_compare_nocase(area_tag, area->tag.c_str(), area->tag.size()) == 0) return area;
  }
  return nullptr;
}

void index_rule_candidates(configuration& cfg) {
  cfg.candidates_by_tag.clear();
  for (const areanmes_struct& area : cfg.area_table) {
    auto [entry, added] = cfg.candidates_by_tag.try_emplace(area.tag);
    if (!added) continue;  // the same tag on two lines passes the same origin tests
    for (const kstruct& rule : cfg.rule_list) {
      if (const areanmes_struct* origin = origin_of(rule, area.tag.c_str())) {
        entry->second.push_back({&rule, origin});
      }
    }
  }
}

const std::vector<rule_candidate>* rule_candidates(const configuration& cfg,
                                                   std::string_view area_tag) {
  const auto found = cfg.candidates_by_tag.find(area_tag);
  return found == cfg.candidates_by_tag.end() ? nullptr : &found->second;
}

}  // namespace kelvor
