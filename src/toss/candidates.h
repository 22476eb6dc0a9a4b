// The origin test of rule evaluation, and an index that answers it once per area tag instead of
// once per message: for each tag of the area table, the rules whose origin areas it passes, in
// rule order. The index lives in the configuration and is built when the configuration is
// complete; a tag that is not in it (or an index never built) takes the plain walk.
#pragma once

#include <string_view>
#include <vector>

#include "config/config.h"

namespace kelvor {

// The first origin area of the rule whose tag begins the tossed area's tag (A-Z folded), or null.
[[nodiscard]] const areanmes_struct* origin_of(const kstruct& rule, const char* area_tag);

// Fills cfg.candidates_by_tag from cfg.rule_list and cfg.area_table.
void index_rule_candidates(configuration& cfg);

// The indexed candidates for a tossed area tag, or null when the tag is not indexed.
[[nodiscard]] const std::vector<rule_candidate>* rule_candidates(const configuration& cfg,
                                                                 std::string_view area_tag);

}  // namespace kelvor
