#include "toss/evaluate.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "host/run_state.h"
#include "toss/address.h"
#include "toss/candidates.h"
#include "toss/match.h"
#include "toss/notice.h"
#include "toss/stage.h"

namespace kelvor {
namespace {

// A text field of a host record, which need not end with a zero byte within its width: read as
// far as its width and no further, and kept with a terminator of its own.
template <std::size_t Width>
struct field_text {
  explicit field_text(const char (&field)[Width]) : length(strnlen(field, Width)) {
    std::memcpy(text, field, length);
    text[length] = '\0';
  }
  const char* c_str() const { return text; }
  std::size_t size() const { return length; }

  std::size_t length;
  char text[Width + 1];  // filled up to the terminator only: this is done for every message
};

// What the filters look at, taken once per message.
struct tossed_message {
  explicit tossed_message(const toss_record& record)
      : area_tag(record.area_tag),
        header(header_of(record)),
        from(header.from),
        to(header.to),
        subj(header.subj),
        ctrlinfo(record.ctrlinfo),
        text(record.text) {}

  static msg_header header_of(const toss_record& record) {
    msg_header h;
    if (record.header != nullptr) {
      std::memcpy(&h, record.header, sizeof h);
    } else {
      std::memset(&h, 0, sizeof h);
    }
    return h;
  }

  field_text<sizeof toss_record::area_tag> area_tag;
  msg_header header;
  field_text<MSG_FROM_SIZE> from;
  field_text<MSG_TO_SIZE> to;
  field_text<MSG_SUBJ_SIZE> subj;
  const char* ctrlinfo;
  const char* text;
};

const char* pattern(const std::optional<std::string>& p) { return p ? p->c_str() : ""; }

bool passes_filters(const kstruct& rule, const areanmes_struct& origin, const tossed_message& m) {
  const bool netmail = origin.type == NETAREA;
  // A message passes the attribute filter when it carries every bit of the mask.
  if (rule.attrib != 0 && (m.header.attr & rule.attrib) != rule.attrib) return false;
  if ((rule.filters & filter_to_name) != 0) {
    if (match_at_start(m.to.c_str(), pattern(rule.to_name)) == 0) return false;
    if ((rule.filters & filter_to_addr) != 0 && netmail &&
        match_at_start(address_text(m.header.dest), pattern(rule.to_addr)) == 0) {
      return false;
    }
  }
  if ((rule.filters & filter_from_name) != 0) {
    if (match_at_start(m.from.c_str(), pattern(rule.from_name)) == 0) return false;
    if ((rule.filters & filter_from_addr) != 0) {
      if (netmail) {
        if (match_at_start(address_text(m.header.orig), pattern(rule.from_addr)) == 0) {
          return false;
        }
      } else {
        // Echomail carries its origin in the MSGID control line.
        const std::string msgid = std::string("MSGID: ") + pattern(rule.from_addr);
        if (match_anywhere(m.ctrlinfo, msgid.c_str()) == 0) return false;
      }
    }
  }
  if ((rule.filters & filter_subj) != 0 &&
      match_anywhere(m.subj.c_str(), pattern(rule.subj)) == 0) {
    return false;
  }
  if ((rule.filters & filter_body) != 0 && match_anywhere(m.ctrlinfo, pattern(rule.body)) == 0 &&
      match_anywhere(m.text, pattern(rule.body)) == 0) {
    return false;
  }
  return true;
}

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

// The destination of a readdressed copy without NEWAREA: the first area whose tag begins with
// the tossed area's tag, or null.
template <typename Tag>
const std::string* readdress_path(const kstruct& rule, const Tag& area_tag) {
  if (rule.newarea_tag) return rule.newarea_path ? &*rule.newarea_path : nullptr;
  for (const areanmes_struct& area : config().area_table) {
    if (bytes_compare_nocase(area_tag.c_str(), area.tag.c_str(), area_tag.size()) == 0) {
      return &area.path;
    }
  }
  return nullptr;
}

// Writes the staged copy for the destination path: 0, or 1 after a failure (printed).
std::int32_t stage(const char* path, const char* notice, const staged_copy& copy,
                   const tossed_message& m) {
  return stage_message(path, notice, m.text, m.area_tag.c_str(), m.ctrlinfo, copy.header,
                       copy.options);
}

std::int32_t readdress(const kstruct& rule, const areanmes_struct& origin, const tossed_message& m,
                       toss_record& record) {
  std::string spill;
  const char* notice =
      readdressed_notice(address_text(m.header.dest), pattern(rule.newtoaddr), spill);
  staged_copy copy = prepare_copy(rule, origin, m);
  parse_address(pattern(rule.newtoaddr), copy.header.dest);
  const std::string* path = readdress_path(rule, m.area_tag);
  if (path == nullptr) return 0;  // nowhere to go: the host tosses the message as usual
  if (stage(path->c_str(), notice, copy, m) != 0) {
    std::printf("\nKelvor: Couldn't make msg in %s\n", path->c_str());
    return 1;
  }
  record.taken = 1;
  ++state().readdressed_count;
  return 0;
}

std::int32_t move(const kstruct& rule, const areanmes_struct& origin, const tossed_message& m,
                  toss_record& record) {
  std::string spill;
  const char* path = pattern(rule.newarea_path);
  if (stage(path, moved_notice(m.area_tag.c_str(), spill), prepare_copy(rule, origin, m), m) != 0) {
    std::printf("\nKelvor: Couldn't make msg in %s\n", path);
    return 1;
  }
  record.taken = 1;
  ++state().moved_count;
  return 0;
}

std::int32_t copy(const kstruct& rule, const areanmes_struct& origin, const tossed_message& m) {
  std::string spill;
  const char* path = pattern(rule.newarea_path);
  if (stage(path, copied_notice(m.area_tag.c_str(), spill), prepare_copy(rule, origin, m), m) !=
      0) {
    std::printf("\nKelvor: Couldn't make msg in KELVORAREA with ORGAREA:%s\n", path);
    return 1;
  }
  ++state().copied_count;
  return 0;
}

std::int32_t act(const kstruct& rule, const areanmes_struct& origin, const tossed_message& m,
                 toss_record& record) {
  switch (rule.action) {
    case action_readdress:
      return readdress(rule, origin, m, record);
    case action_move:
      return move(rule, origin, m, record);
    case action_kill:
      record.taken = 1;
      ++state().killed_count;
      return 0;
    case action_copy:
      return copy(rule, origin, m);
    default:
      return 0;
  }
}

}  // namespace

std::int32_t evaluate_message(toss_record* record) {
  if (state().plugin_active == 0) return 0;
  ++state().processed_count;
  if (record == nullptr) return 0;
  const tossed_message m(*record);
  const configuration& cfg = config();
  // The origin test depends on the area tag alone: the index answers it for the tags of the
  // area table, and the rules are walked one by one only for a tag it does not know.
  if (const auto candidates = rule_candidates(cfg, {m.area_tag.c_str(), m.area_tag.size()})) {
    for (std::size_t i = 0; i < candidates->size(); ++i) {
      const rule_candidate c = (*candidates)[i];
      if (passes_filters(*c.rule, *c.origin, m)) return act(*c.rule, *c.origin, m, *record);
    }
    return 0;
  }
  for (const kstruct& rule : cfg.rule_list) {
    const areanmes_struct* origin = origin_of(rule, m.area_tag.c_str());
    if (origin == nullptr || !passes_filters(rule, *origin, m)) continue;
    return act(rule, *origin, m, *record);
  }
  return 0;
}

}  // namespace kelvor
