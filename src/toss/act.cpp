/*
 * Carries out the rule a decision names. For READDRESS, MOVE and COPY, act has plan_copy work out
 * destination, header and options, then a helper builds the notice and stages the result; KILL
 * stages nothing and only sets the taken flag. The flag is set after staging has succeeded, so a
 * failed copy leaves it as it was. Planning changes neither the message nor the configuration, and
 * its path points into the configuration, which must outlive the plan.
 */
#include "toss/act.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "text/address.h"
#include "text/match.h"
#include "toss/notice.h"
#include "staging/stage.h"

namespace kelvor {
namespace {

const char* pattern(const std::optional<std::string>& p) { return p ? p->c_str() : ""; }

const char* path_of(const copy_plan& plan) {
  return plan.path != nullptr ? plan.path->c_str() : "";
}

// Writes the staged copy: 0, or 1 after a failure (printed).
std::int32_t stage(staging_writer& staging, const char* notice, const copy_plan& plan,
                   const tossed_message& m) {
  return staging.stage(path_of(plan), notice, m.text, m.area_tag.c_str(), m.ctrlinfo, plan.header,
                       plan.options);
}

act_result readdress(const kstruct& rule, const copy_plan& plan, const tossed_message& m,
                     toss_record& record, char* buffer, staging_writer& staging) {
  if (plan.path == nullptr) return {};  // nowhere to go: the host tosses the message as usual
  // Stays in scope until stage has returned, so a notice kept in it is still readable there.
  std::string spill;
  // The old destination comes from m.header: plan.header.dest already holds the new one.
  const char* notice =
      readdressed_notice(buffer, address_text(m.header.dest), pattern(rule.newtoaddr), spill);
  if (stage(staging, notice, plan, m) != 0) {
    std::printf("\nKelvor: Couldn't make msg in %s\n", path_of(plan));
    return {1, 0};
  }
  record.taken = 1;
  return {0, action_readdress};
}

act_result move(const copy_plan& plan, const tossed_message& m, toss_record& record, char* buffer,
                staging_writer& staging) {
  std::string spill;
  if (stage(staging, moved_notice(buffer, m.area_tag.c_str(), spill), plan, m) != 0) {
    std::printf("\nKelvor: Couldn't make msg in %s\n", path_of(plan));
    return {1, 0};
  }
  record.taken = 1;
  return {0, action_move};
}

// Takes no record: the taken flag stays untouched, since the original message remains in its area.
act_result copy(const copy_plan& plan, const tossed_message& m, char* buffer,
                staging_writer& staging) {
  std::string spill;
  if (stage(staging, copied_notice(buffer, m.area_tag.c_str(), spill), plan, m) != 0) {
    std::printf("\nKelvor: Couldn't make msg in KELVORAREA with ORGAREA:%s\n", path_of(plan));
    return {1, 0};
  }
  return {0, action_copy};
}

}  // namespace

const std::string* readdress_path(const configuration& cfg, const kstruct& rule,
                                  const tossed_message& m) {
  // A rule that names NEWAREA never falls back to the area table, even when its path is unset.
  if (rule.newarea_tag) return rule.newarea_path ? &*rule.newarea_path : nullptr;
  for (const areanmes_struct& area : cfg.area_table) {
    // The length is the tossed tag's, so tossed "NET" fits a table tag "NETMAIL", but tossed
    // "NETMAIL" does not fit "NET".
    if (bytes_compare_nocase(m.area_tag.c_str(), area.tag.c_str(), m.area_tag.size()) == 0) {
      return &area.path;
    }
  }
  return nullptr;
}

copy_plan plan_copy(const configuration& cfg, const decision& d, const tossed_message& m) {
  const kstruct& rule = *d.rule;
  copy_plan plan{nullptr, m.header, rule.options};
  if (rule.action == action_kill) return plan;
  // A copy out of the bad-messages area never gets an AREA line: the tag is not an echo's.
  if (d.origin->type == BADAREA) plan.options &= ~option_area_line;
  // Only adds bits: 0x0001 with a newattrib of 0x0100 gives 0x0101.
  plan.header.attr |= rule.newattrib;
  if (rule.action == action_readdress) {
    parse_address(pattern(rule.newtoaddr), plan.header.dest);
    plan.path = readdress_path(cfg, rule, m);
  } else if (rule.newarea_path) {
    plan.path = &*rule.newarea_path;
  }
  return plan;
}

act_result act(const decision& d, const tossed_message& m, toss_record& record, char* notice_buffer,
               staging_writer& staging) {
  const kstruct& rule = *d.rule;
  switch (rule.action) {
    case action_readdress:
      return readdress(rule, plan_copy(config(), d, m), m, record, notice_buffer, staging);
    case action_move:
      return move(plan_copy(config(), d, m), m, record, notice_buffer, staging);
    case action_kill:
      record.taken = 1;
      return {0, action_kill};
    case action_copy:
      return copy(plan_copy(config(), d, m), m, notice_buffer, staging);
    default:
      // Status 0 with done 0: nothing failed and no action is counted.
      return {};
  }
}

}  // namespace kelvor
