// The origin test of rule evaluation, and an index that answers it once per area tag instead of
// once per message: for each tag of the area table, the rules whose origin areas it passes, in
// rule order. The index lives in the configuration and is built when the configuration is
// complete, in time proportional to the origin lists and the entries it holds, not to areas
// times rules times origins; a tag that is not in it (or an index never built) takes the plain
// walk.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "config/config.h"

namespace kelvor {

// The first origin area of the rule whose tag begins the tossed area's tag (A-Z folded), or null.
[[nodiscard]] const areanmes_struct* origin_of(const kstruct& rule, const char* area_tag);

// Fills cfg.candidates from cfg.rule_list and cfg.area_table.
void index_rule_candidates(configuration& cfg);

// The candidates of one indexed tag, in rule order; a view into the index, valid while it is.
class candidate_list {
 public:
  candidate_list(const candidate_index& index, std::span<const candidate_entry> entries)
      : index_(&index), entries_(entries) {}
  std::size_t size() const { return entries_.size(); }
  rule_candidate operator[](std::size_t i) const {
    return {index_->rules[entries_[i].rule], index_->areas[entries_[i].origin]};
  }
  // The candidate for the rule of that number in rule order, if the tag has it.
  [[nodiscard]] std::optional<rule_candidate> find(std::uint32_t rule) const {
    const auto at =
        std::lower_bound(entries_.begin(), entries_.end(), rule,
                         [](const candidate_entry& e, std::uint32_t r) { return e.rule < r; });
    if (at == entries_.end() || at->rule != rule) return std::nullopt;
    return rule_candidate{index_->rules[at->rule], index_->areas[at->origin]};
  }

 private:
  const candidate_index* index_;
  std::span<const candidate_entry> entries_;
};

// The indexed candidates for a tossed area tag, or nothing when the tag is not indexed.
[[nodiscard]] std::optional<candidate_list> rule_candidates(const configuration& cfg,
                                                            std::string_view area_tag);

}  // namespace kelvor
