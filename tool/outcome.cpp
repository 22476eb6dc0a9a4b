#include "outcome.h"

#include "config/area_finder.h"

namespace kelvor_tool {

outcomes::outcomes(const kelvor::configuration& cfg) : cfg_(cfg) {
  for (const kelvor::areanmes_struct& area : cfg.area_table) area_of_path_[&area.path] = &area;
  // The reader took NEWAREA's path from this very lookup.
  const kelvor::area_finder areas(cfg.area_table);
  for (const kelvor::kstruct& rule : cfg.rule_list) {
    if (!rule.newarea_tag || !rule.newarea_path) continue;
    if (const kelvor::areanmes_struct* area = areas.first_named(*rule.newarea_tag)) {
      area_of_path_[&*rule.newarea_path] = area;
    }
  }
}

outcome outcomes::of(const kelvor::tossed_message& m,
                     std::vector<kelvor::tried_rule>* tried) const {
  outcome o;
  o.decision = kelvor::decide(cfg_, m, tried);
  if (o.decision.rule == nullptr) return o;
  o.plan = kelvor::plan_copy(cfg_, o.decision, m);
  if (o.plan.path != nullptr) {
    const auto found = area_of_path_.find(o.plan.path);
    if (found != area_of_path_.end()) o.destination = found->second;
  }
  // As act() does: COPY leaves the message to the tosser, MOVE and KILL take it, READDRESS takes
  // it when its copy has somewhere to go.
  const std::uint32_t action = o.decision.rule->action;
  if (action == kelvor::action_readdress && o.plan.path == nullptr) return o;
  o.done = action;
  o.stored = action == kelvor::action_copy;
  return o;
}

}  // namespace kelvor_tool
