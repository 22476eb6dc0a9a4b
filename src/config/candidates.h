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
  // The candidate for the rule of that number in rule order, if the tag has it, for rules asked
  // in ascending order; `from` (0 at first) keeps the place between the calls. The rule is
  // first looked for where it stands when every rule between is a candidate too, as
  // with rules that watch every area.
  [[nodiscard]] std::optional<rule_candidate> find_ascending(std::size_t& from,
                                                             std::uint32_t rule) const {
    if (from < entries_.size() && entries_[from].rule <= rule) {
      const std::size_t guess = from + (rule - entries_[from].rule);
      if (guess < entries_.size() && entries_[guess].rule == rule) {
        from = guess;
        return (*this)[guess];
      }
    }
    const auto at = std::lower_bound(
        entries_.begin() + static_cast<std::ptrdiff_t>(std::min(from, entries_.size())),
        entries_.end(), rule, [](const candidate_entry& e, std::uint32_t r) { return e.rule < r; });
    from = static_cast<std::size_t>(at - entries_.begin());
    if (at == entries_.end() || at->rule != rule) return std::nullopt;
    return (*this)[from];
  }

 private:
  const candidate_index* index_;
  std::span<const candidate_entry> entries_;
};

// The indexed candidates for a tossed area tag, or nothing when the tag is not indexed.
[[nodiscard]] std::optional<candidate_list> rule_candidates(const configuration& cfg,
                                                            std::string_view area_tag);

}  // namespace kelvor
