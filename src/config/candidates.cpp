#include "config/candidates.h"

#include <cstdint>
#include <numeric>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/match.h"

namespace kelvor {
namespace {

// Rules written alike (every ALLECHO rule without exclusions, say) have the very same origin
// list; such a list is examined once for all of them.
struct origin_group {
  const kstruct* first_rule;
  std::vector<std::uint32_t> areas;                              // area numbers, in list order
  std::vector<std::pair<std::uint32_t, std::uint32_t>> covered;  // tag number, origin area number
};

std::uint64_t list_hash(const kstruct& rule) {
  std::uint64_t h = 0;
  for (const areanmes_struct* area : rule.area_to_process) {
    h = (h + reinterpret_cast<std::uintptr_t>(area)) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 32;
  }
  return h;
}

class index_builder {
 public:
  explicit index_builder(candidate_index& index) : index_(index) {}

  void add_table(const std::forward_list<areanmes_struct>& table) {
    for (const areanmes_struct& area : table) {
      (void)area_number(&area);
      index_.tag_numbers.try_emplace(area.tag,
                                     static_cast<std::uint32_t>(index_.tag_numbers.size()));
    }
  }

  void add_rules(const std::forward_list<kstruct>& rules) {
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> groups_by_hash;
    for (const kstruct& rule : rules) {
      index_.rules.push_back(&rule);
      std::vector<std::uint32_t>& same_hash = groups_by_hash[list_hash(rule)];
      std::uint32_t group = 0;
      for (; group < same_hash.size(); ++group) {
        if (groups_[same_hash[group]].first_rule->area_to_process == rule.area_to_process) break;
      }
      if (group == same_hash.size()) {
        same_hash.push_back(static_cast<std::uint32_t>(groups_.size()));
        groups_.push_back({&rule, {}, {}});
        for (const areanmes_struct* area : rule.area_to_process) {
          groups_.back().areas.push_back(area_number(area));
        }
      }
      group_of_rule_.push_back(same_hash[group]);
    }
  }

  void build() {
    link_prefixes();
    for (std::uint32_t g = 0; g < groups_.size(); ++g) cover(g);
    fill();
  }

 private:
  std::uint32_t area_number(const areanmes_struct* area) {
    const auto [found, added] =
        area_numbers_.try_emplace(area, static_cast<std::uint32_t>(index_.areas.size()));
    if (added) {
      index_.areas.push_back(area);
      const auto folded_tag = folded_numbers_.try_emplace(
          folded(area->tag), static_cast<std::uint32_t>(folded_numbers_.size()));
      folded_of_area_.push_back(folded_tag.first->second);
    }
    return found->second;
  }

  // For every folded origin tag, the indexed tags that begin with it: an origin area passes
  // exactly those.
  void link_prefixes() {
    extended_by_.resize(folded_numbers_.size());
    for (const auto& [tag, number] : index_.tag_numbers) {
      const std::string folded_tag = folded(tag);
      for (std::size_t length = 1; length <= folded_tag.size(); ++length) {
        const auto found = folded_numbers_.find(std::string_view(folded_tag).substr(0, length));
        if (found != folded_numbers_.end()) extended_by_[found->second].push_back(number);
      }
    }
  }

  // Walks the group's list in order; a tag takes the first area that it begins with, as
  // origin_of does. A later area with an already seen folded tag can give no tag anything new.
  void cover(std::uint32_t g) {
    const std::uint32_t stamp = g + 1;
    folded_seen_.resize(folded_numbers_.size());
    tag_seen_.resize(index_.tag_numbers.size());
    origin_group& group = groups_[g];
    for (const std::uint32_t area : group.areas) {
      const std::uint32_t folded_tag = folded_of_area_[area];
      if (folded_seen_[folded_tag] == stamp) continue;
      folded_seen_[folded_tag] = stamp;
      for (const std::uint32_t tag : extended_by_[folded_tag]) {
        if (tag_seen_[tag] == stamp) continue;
        tag_seen_[tag] = stamp;
        group.covered.emplace_back(tag, area);
      }
    }
    group.areas = {};
  }

  // Counts, then places, every tag's entries in rule order.
  void fill() {
    const std::size_t tags = index_.tag_numbers.size();
    index_.first.assign(tags + 1, 0);
    for (const std::uint32_t g : group_of_rule_) {
      for (const auto& [tag, area] : groups_[g].covered) ++index_.first[tag + 1];
    }
    std::partial_sum(index_.first.begin(), index_.first.end(), index_.first.begin());
    index_.entries.resize(index_.first.back());
    std::vector<std::size_t> next(index_.first.begin(), index_.first.end() - 1);
    for (std::uint32_t rule = 0; rule < group_of_rule_.size(); ++rule) {
      for (const auto& [tag, area] : groups_[group_of_rule_[rule]].covered) {
        index_.entries[next[tag]++] = {rule, area};
      }
    }
  }

  candidate_index& index_;
  std::unordered_map<const areanmes_struct*, std::uint32_t> area_numbers_;
  std::vector<std::uint32_t> folded_of_area_;
  std::unordered_map<std::string, std::uint32_t, tag_hash, std::equal_to<>> folded_numbers_;
  std::vector<std::vector<std::uint32_t>> extended_by_;  // by folded tag number
  std::vector<origin_group> groups_;
  std::vector<std::uint32_t> group_of_rule_;
  std::vector<std::uint32_t> folded_seen_, tag_seen_;  // group stamps, 0 for none
};

}  // namespace

const areanmes_struct* origin_of(const kstruct& rule, const char* area_tag) {
  // The comparison stops at the first difference, so it never reads behind the end of the
  // shorter text.
  for (const areanmes_struct* area : rule.area_to_process) {
    if (bytes_compare_nocase(area_tag, area->tag.c_str(), area->tag.size()) == 0) return area;
  }
  return nullptr;
}

void index_rule_candidates(configuration& cfg) {
  cfg.candidates = candidate_index{};
  index_builder builder(cfg.candidates);
  builder.add_table(cfg.area_table);
  builder.add_rules(cfg.rule_list);
  builder.build();
}

std::optional<candidate_list> rule_candidates(const configuration& cfg, std::string_view area_tag) {
  const candidate_index& index = cfg.candidates;
  const auto found = index.tag_numbers.find(area_tag);
  if (found == index.tag_numbers.end()) return std::nullopt;
  const std::size_t begin = index.first[found->second], end = index.first[found->second + 1];
  return candidate_list(index, std::span(index.entries).subspan(begin, end - begin));
}

}  // namespace kelvor
