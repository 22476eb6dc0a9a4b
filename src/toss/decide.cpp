#include "toss/decide.h"

#include <cstdio>

#include "config/candidates.h"
#include "config/prefilter.h"
#include "config/rule_matching.h"
#include "text/address.h"
#include "text/match.h"
#include "text/msgid.h"

namespace kelvor {
namespace {

msg_header header_of(const toss_record& record) {
  msg_header h;
  if (record.header != nullptr) {
    std::memcpy(&h, record.header, sizeof h);
  } else {
    std::memset(&h, 0, sizeof h);
  }
  return h;
}

const char* pattern(const std::optional<std::string>& p) { return p ? p->c_str() : ""; }

// The first failed test of the rule and what it compared; origin-free (the origin test is done).
struct failure {
  rule_test test;
  std::string pattern;
  std::string text;
};

// A name pattern against the message's name, answered once per message for each distinct
// pattern of the rule file.
bool name_matches(std::vector<std::int8_t>& answers, std::int32_t id, const char* name,
                  const char* pat) {
  if (id < 0) return match_at_start(name, pat) != 0;
  const auto at = static_cast<std::size_t>(id);
  if (answers.size() <= at) answers.resize(at + 1, -1);
  if (answers[at] < 0) answers[at] = static_cast<std::int8_t>(match_at_start(name, pat) != 0);
  return answers[at] != 0;
}

// An address of the message as text, written once per message.
const char* address_of(const net_addr& address, char (&kept)[24]) {
  if (kept[0] == '\0') {
    const char* text = address_text(address);
    std::strncpy(kept, text, sizeof kept - 1);
  }
  return kept;
}

// Finds every "MSGID: " of the control information once per message.
void find_msgids(const tossed_message& m) {
  m.msgids = 0;
  for_each_msgid(m.ctrlinfo, [&](const char* after) {
    if (m.msgids == tossed_message::most_msgids) {
      m.msgids = tossed_message::most_msgids + 1;
      return false;
    }
    m.after_msgid[m.msgids++] = after;
    return true;
  });
}

// The echomail FROM: address: "MSGID: <pattern>" anywhere in the control information. Without
// a wildcard that is some "MSGID: " followed by the pattern, which is compared there alone.
bool msgid_matches(const kstruct& rule, const tossed_message& m, const std::string& msgid) {
  if (!rule.from_msgid_literal) return match_anywhere(m.ctrlinfo, msgid.c_str()) != 0;
  if (m.msgids < 0) find_msgids(m);
  if (m.msgids > tossed_message::most_msgids) return match_anywhere(m.ctrlinfo, msgid.c_str()) != 0;
  const std::string_view address = std::string_view(msgid).substr(msgid_label.size());
  for (int i = 0; i < m.msgids; ++i) {
    const char* after = m.after_msgid[i];
    if (strnlen(after, address.size()) == address.size() &&
        bytes_compare_nocase(after, address.data(), address.size()) == 0) {
      return true;
    }
  }
  return false;
}

// The filters in their order. Without `why` only the answer is computed.
bool passes_filters(const kstruct& rule, const areanmes_struct& origin, const tossed_message& m,
                    failure* why) {
  const auto fail = [&](rule_test test, std::string_view pat, const char* text) {
    if (why != nullptr) *why = failure{test, std::string(pat), text != nullptr ? text : ""};
    return false;
  };
  const bool netmail = origin.type == NETAREA;
  // A message passes the attribute filter when it carries every bit of the mask.
  if (rule.attrib != 0 && (m.header.attr & rule.attrib) != rule.attrib) {
    if (why == nullptr) return false;
    char mask[16], attr[16];
    std::snprintf(mask, sizeof mask, "0x%04X", static_cast<unsigned>(rule.attrib));
    std::snprintf(attr, sizeof attr, "0x%04X", static_cast<unsigned>(m.header.attr & 0xFFFF));
    return fail(rule_test::attrib, mask, attr);
  }
  if ((rule.filters & filter_to_name) != 0) {
    if (!name_matches(m.to_name_answers, rule.to_name_id, m.to.c_str(), pattern(rule.to_name))) {
      return fail(rule_test::to_name, pattern(rule.to_name), m.to.c_str());
    }
    if ((rule.filters & filter_to_addr) != 0 && netmail) {
      const char* dest = address_of(m.header.dest, m.dest_text);
      if (match_at_start(dest, pattern(rule.to_addr)) == 0) {
        return fail(rule_test::to_addr, pattern(rule.to_addr), dest);
      }
    }
  }
  if ((rule.filters & filter_from_name) != 0) {
    if (!name_matches(m.from_name_answers, rule.from_name_id, m.from.c_str(),
                      pattern(rule.from_name))) {
      return fail(rule_test::from_name, pattern(rule.from_name), m.from.c_str());
    }
    if ((rule.filters & filter_from_addr) != 0) {
      if (netmail) {
        const char* orig = address_of(m.header.orig, m.orig_text);
        if (match_at_start(orig, pattern(rule.from_addr)) == 0) {
          return fail(rule_test::from_addr, pattern(rule.from_addr), orig);
        }
      } else {
        // Echomail carries its origin in the MSGID control line. A rule the rule file's
        // reading did not prepare gets its pattern made here.
        const std::string made = rule.from_msgid.empty()
                                     ? std::string(msgid_label) + pattern(rule.from_addr)
                                     : std::string();
        const std::string& msgid = rule.from_msgid.empty() ? made : rule.from_msgid;
        if (!msgid_matches(rule, m, msgid)) return fail(rule_test::from_addr, msgid, m.ctrlinfo);
      }
    }
  }
  if ((rule.filters & filter_subj) != 0 &&
      match_anywhere(m.subj.c_str(), pattern(rule.subj)) == 0) {
    return fail(rule_test::subj, pattern(rule.subj), m.subj.c_str());
  }
  if ((rule.filters & filter_body) != 0 && match_anywhere(m.ctrlinfo, pattern(rule.body)) == 0 &&
      match_anywhere(m.text, pattern(rule.body)) == 0) {
    return fail(rule_test::body, pattern(rule.body), m.text);
  }
  return true;
}

std::string origin_list(const kstruct& rule) {
  std::string out;
  for (const areanmes_struct* area : rule.area_to_process) {
    if (!out.empty()) out += ' ';
    out += area->tag;
  }
  return out;
}

// Every rule in precedence order, each with its failed test, up to the one that acts.
decision decide_with_trail(const configuration& cfg, const tossed_message& m,
                           std::vector<tried_rule>& tried) {
  for (const kstruct& rule : cfg.rule_list) {
    const areanmes_struct* origin = origin_of(rule, m.area_tag.c_str());
    if (origin == nullptr) {
      tried.push_back(
          {&rule, rule_test::origin, origin_list(rule), std::string(m.area_tag.view())});
      continue;
    }
    failure why{};
    if (passes_filters(rule, *origin, m, &why)) return decision{&rule, origin};
    tried.push_back({&rule, why.test, std::move(why.pattern), std::move(why.text)});
  }
  return {};
}

}  // namespace

tossed_message::tossed_message(const toss_record& record)
    : area_tag(record.area_tag),
      header(header_of(record)),
      from(header.from),
      to(header.to),
      subj(header.subj),
      ctrlinfo(record.ctrlinfo),
      text(record.text) {}

const char* test_name(rule_test test) {
  switch (test) {
    case rule_test::origin:
      return "ORGAREA";
    case rule_test::attrib:
      return "ATTRIB";
    case rule_test::to_name:
      return "TO";
    case rule_test::to_addr:
      return "TO address";
    case rule_test::from_name:
      return "FROM";
    case rule_test::from_addr:
      return "FROM address";
    case rule_test::subj:
      return "SUBJ";
    case rule_test::body:
      return "BODY";
  }
  return "";
}

decision decide(const configuration& cfg, const tossed_message& m, std::vector<tried_rule>* tried) {
  if (tried != nullptr) return decide_with_trail(cfg, m, *tried);
  // The origin test depends on the area tag alone: the index answers it for the tags of the
  // area table, and the rules are walked one by one only for a tag it does not know.
  if (const auto candidates = rule_candidates(cfg, m.area_tag.view())) {
    // With more than a few rules for the area, ask first which of them can match at all.
    if (cfg.prefilter != nullptr && candidates->size() > 4) {
      std::size_t place = 0;  // the prefilter gives the rules in ascending order
      for (const std::uint32_t rule :
           cfg.prefilter->candidates(m.from.view(), m.to.view(), m.subj.view(), m.ctrlinfo, m.text,
                                     address_of(m.header.orig, m.orig_text))) {
        const std::optional<rule_candidate> c = candidates->find_ascending(place, rule);
        if (c && passes_filters(*c->rule, *c->origin, m, nullptr)) {
          return decision{c->rule, c->origin};
        }
      }
      return {};
    }
    for (std::size_t i = 0; i < candidates->size(); ++i) {
      const rule_candidate c = (*candidates)[i];
      if (passes_filters(*c.rule, *c.origin, m, nullptr)) return decision{c.rule, c.origin};
    }
    return {};
  }
  for (const kstruct& rule : cfg.rule_list) {
    const areanmes_struct* origin = origin_of(rule, m.area_tag.c_str());
    if (origin != nullptr && passes_filters(rule, *origin, m, nullptr)) {
      return decision{&rule, origin};
    }
  }
  return {};
}

const areanmes_struct* acts_alone(const kstruct& rule, const tossed_message& m) {
  const areanmes_struct* origin = origin_of(rule, m.area_tag.c_str());
  return origin != nullptr && passes_filters(rule, *origin, m, nullptr) ? origin : nullptr;
}

}  // namespace kelvor
