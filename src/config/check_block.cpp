/*
 * Decides by action which fields of a finished rule must be set and which must be absent. The
 * verdict is silent; only the entry function turns a refusal into printed text and a result.
 */
#include "config/check_block.h"

#include <algorithm>
#include <cstdio>

#include "text/match.h"

namespace kelvor {
namespace {

const areanmes_struct* find_area(const configuration& cfg, const std::string& tag) {
  for (const areanmes_struct& area : cfg.area_table) {
    if (text_compare_nocase(area.tag.c_str(), tag.c_str()) == 0) return &area;
  }
  return nullptr;
}

bool complete(const kstruct& rule, std::uint32_t action, const configuration& cfg) {
  // Every action needs an origin area and a filter. The empty list must be refused here, because
  // the all_of test below would be true for it.
  if (rule.area_to_process.empty() || rule.filters == 0) return false;
  switch (action) {
    case action_copy:
    case action_move:
      return rule.newarea_tag && rule.newarea_path;
    case action_kill:
      return !rule.newarea_tag && rule.newattrib == 0;
    case action_readdress: {
      const bool netmail_only =
          std::all_of(rule.area_to_process.begin(), rule.area_to_process.end(),
                      [](const areanmes_struct* area) { return area->type == NETAREA; });
      if (!netmail_only || !rule.to_addr || !rule.newtoaddr) return false;
      // The destination is optional for a readdress, but once named it must be in the area table
      // as a netmail area.
      if (rule.newarea_tag) {
        const areanmes_struct* destination = find_area(cfg, *rule.newarea_tag);
        if (destination == nullptr || destination->type != NETAREA) return false;
      }
      return true;
    }
    // Combined bits fit no case: copy with kill is 0x0A and is refused.
    default:
      return false;
  }
}

const char* action_name(std::uint32_t action) {
  switch (action) {
    case action_readdress:
      return "READDRESS";
    case action_copy:
      return "COPY";
    case action_move:
      return "MOVE";
    default:
      return "KILL";
  }
}

}  // namespace

int check_block(const kstruct& rule, std::uint32_t action, unsigned line,
                const configuration& cfg) {
  if (complete(rule, action, cfg)) return 0;
  const char* name = action_name(action);
  std::printf("\nKelvor: illegal %s definition in KELVOR.CFG\n", name);
  std::printf("Problem seams to be in %s definition which ends in line %u", name, line);
  return 1;
}

}  // namespace kelvor
