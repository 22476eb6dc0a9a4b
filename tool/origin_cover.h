// Whether one rule watches every area that another watches. A rule watches a message whose area
// tag begins with one of its origin tags; among the areas of the table, that is an origin area
// itself or an area whose tag one of them begins. The answer is worked out over the areas of
// the table, with one bit per area for each rule asked about, so that rules on ALLECHO over
// thousands of areas are compared in time proportional to one list. Refers to the
// configuration, which must outlive it and not change.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/config.h"

namespace kelvor_tool {

class origin_cover {
 public:
  explicit origin_cover(const kelvor::configuration& cfg);

  // Every area tag that `narrower` watches, `wider` watches too.
  [[nodiscard]] bool covers(const kelvor::kstruct& wider, const kelvor::kstruct& narrower);

 private:
  void number_areas();
  const std::vector<bool>& watched_by(const kelvor::kstruct& rule);

  const kelvor::configuration& cfg_;
  std::unordered_map<const kelvor::areanmes_struct*, std::uint32_t> number_;
  // By area number: the areas whose tags (A-Z folded) begin its tag, itself among them.
  std::vector<std::vector<std::uint32_t>> begun_by_;
  std::unordered_map<const kelvor::kstruct*, std::vector<bool>> origins_;
};

}  // namespace kelvor_tool
