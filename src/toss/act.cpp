#include "toss/act.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "text/address.h"
#include "text/match.h"
#include "toss/notice.h"
#include "toss/stage.h"

namespace kelvor {
namespace {

const char* pattern(const std::optional<std::string>& p) { return p ? p->c_str() : ""; }

// The header and options of a staged copy.
struct staged_copy {
  msg_header header;
  std::uint32_t options;
};

staged_copy prepare_copy(const kstruct& rule, const areanmes_struct& origin,
                         const tossed_message& m) {
  staged_copy copy{m.header, rule.options};
  // A copy out of the bad-messages area never gets an AREA line: the tag is not an echo's.
  if (origin.type == BADAREA) copy.options &= ~option_area_line;
  copy.header.attr |= rule.newattrib;
  return copy;
}

// Writes the staged copy for the destination path: 0, or 1 after a failure (printed).
std::int32_t stage(staging_writer& staging, const char* path, const char* notice,
                   const staged_copy& copy, const tossed_message& m) {
  return staging.stage(path, notice, m.text, m.area_tag.c_str(), m.ctrlinfo, copy.header,
                       copy.options);
}

act_result readdress(const kstruct& rule, const areanmes_struct& origin, const tossed_message& m,
                     toss_record& record, char* buffer, staging_writer& staging) {
  std::string spill;
  const char* notice =
      readdressed_notice(buffer, address_text(m.header.dest), pattern(rule.newtoaddr), spill);
  staged_copy copy = prepare_copy(rule, origin, m);
  parse_address(pattern(rule.newtoaddr), copy.header.dest);
  const std::string* path = readdress_path(config(), rule, m);
  if (path == nullptr) return {};  // nowhere to go: the host tosses the message as usual
  if (stage(staging, path->c_str(), notice, copy, m) != 0) {
    std::printf("\nKelvor: Couldn't make msg in %s\n", path->c_str());
    return {1, 0};
  }
  record.taken = 1;
  return {0, action_readdress};
}

act_result move(const kstruct& rule, const areanmes_struct& origin, const tossed_message& m,
                toss_record& record, char* buffer, staging_writer& staging) {
  std::string spill;
  const char* path = pattern(rule.newarea_path);
  if (stage(staging, path, moved_notice(buffer, m.area_tag.c_str(), spill),
            prepare_copy(rule, origin, m), m) != 0) {
    std::printf("\nKelvor: Couldn't make msg in %s\n", path);
    return {1, 0};
  }
  record.taken = 1;
  return {0, action_move};
}

act_result copy(const kstruct& rule, const areanmes_struct& origin, const tossed_message& m,
                char* buffer, staging_writer& staging) {
  std::string spill;
  const char* path = pattern(rule.newarea_path);
  if (stage(staging, path, copied_notice(buffer, m.area_tag.c_str(), spill),
            prepare_copy(rule, origin, m), m) != 0) {
    std::printf("\nKelvor: Couldn't make msg in KELVORAREA with ORGAREA:%s\n", path);
    return {1, 0};
  }
  return {0, action_copy};
}

}  // namespace

const std::string* readdress_path(const configuration& cfg, const kstruct& rule,
                                  const tossed_message& m) {
  if (rule.newarea_tag) return rule.newarea_path ? &*rule.newarea_path : nullptr;
  for (const areanmes_struct& area : cfg.area_table) {
    if (bytes_compare_nocase(m.area_tag.c_str(), area.tag.c_str(), m.area_tag.size()) == 0) {
      return &area.path;
    }
  }
  return nullptr;
}

act_result act(const decision& d, const tossed_message& m, toss_record& record, char* notice_buffer,
               staging_writer& staging) {
  const kstruct& rule = *d.rule;
  const areanmes_struct& origin = *d.origin;
  switch (rule.action) {
    case action_readdress:
      return readdress(rule, origin, m, record, notice_buffer, staging);
    case action_move:
      return move(rule, origin, m, record, notice_buffer, staging);
    case action_kill:
      record.taken = 1;
      return {0, action_kill};
    case action_copy:
      return copy(rule, origin, m, notice_buffer, staging);
    default:
      return {};
  }
}

}  // namespace kelvor
