/*
 * Puts new rules at the front of the configuration's list and later orders that list by action;
 * the area lists inside the rules draw on one arena, shared through cfg.origin_nodes.
 */
#include "config/rule_list.h"

#include <cstdio>
#include <new>

namespace kelvor {

kstruct* add_rule(configuration& cfg, std::uint32_t action) {
  try {
    if (cfg.origin_nodes == nullptr) cfg.origin_nodes = std::make_shared<node_arena>();
    kstruct& rule = cfg.rule_list.emplace_front();
    rule.action = action;
    rule.area_to_process =
        decltype(rule.area_to_process)(arena_allocator<const areanmes_struct*>(cfg.origin_nodes));
    // A forward_list never moves its elements, so this pointer stays valid while further rules are
    // added or the list is sorted.
    return &rule;
  } catch (const std::bad_alloc&) {
    if (action == action_copy) {
      std::fputs("\nKelvor: Not enough memory to make a kstruct\n", stdout);
    } else if (action == action_kill) {
      std::fputs("Kelvor: Not enough memory to make a kstruct\n\n", stdout);
    } else {
      std::fputs("\nKelvor: Not enough memory to make a kstruct\n\n", stdout);
    }
    return nullptr;
  }
}

void sort_rules(configuration& cfg) {
  // forward_list::sort is a stable merge sort: equal actions keep their relative order.
  cfg.rule_list.sort([](const kstruct& a, const kstruct& b) { return a.action < b.action; });
}

}  // namespace kelvor
