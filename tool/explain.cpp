/*
 * Shows, message by message, which rules failed and what the deciding one would do. run_explain()
 * loads the configuration before building the explainer, because the constructor measures the rule
 * labels. For each message show() has the outcome worked out, which also fills tried_, then
 * formats both as text or JSON. failure_text() and the JSON form share form_of(), so the two
 * outputs describe a comparison alike. tried_ is reused and belongs only to the message being
 * shown.
 */
#include "explain.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config/candidates.h"
#include "exit_status.h"
#include "inbound.h"
#include "json.h"
#include "module_config.h"
#include "outcome.h"
#include "show.h"
#include "text/address.h"

namespace kelvor_tool {
namespace {

using kelvor::rule_test;

std::string address(const net_addr& a) { return kelvor::address_text(a); }

// The MSGID line's value, or nothing.
std::optional<std::string> msgid_of(const std::string& ctrl) {
  constexpr std::string_view key = "\x01MSGID: ";
  const std::size_t at = ctrl.find(key);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + key.size();
  // The value runs to the next \x01. In "\x01MSGID: abc\x01PID: x" the key takes 8 bytes, the next
  // \x01 is at 11, and substr(8, 3) gives "abc". When no \x01 follows, npos - start is still no
  // less than what remains, and substr() stops at the end of the text.
  return ctrl.substr(start, ctrl.find('\x01', start) - start);
}

// How the failed test compared: at the start, anywhere, the attribute mask, the origin areas.
const char* form_of(const kelvor::tried_rule& t, const kelvor::tossed_message& m) {
  switch (t.failed) {
    case rule_test::origin:
      return "origin";
    case rule_test::attrib:
      return "attributes";
    case rule_test::subj:
    case rule_test::body:
      return "anywhere";
    case rule_test::from_addr: {
      // Netmail compares the sender's address, echomail looks for it in the MSGID line.
      const kelvor::areanmes_struct* origin = kelvor::origin_of(*t.rule, m.area_tag.c_str());
      // With no origin area the answer is "anywhere", as for echomail.
      return origin != nullptr && origin->type == kelvor::NETAREA ? "start" : "anywhere";
    }
    default:
      return "start";
  }
}

// Cut first, so the length limit applies to the raw text and not to what caret() makes of it.
std::string quoted(std::string_view text) { return "\"" + caret(cut(text)) + "\""; }

std::string failure_text(const kelvor::tried_rule& t, const kelvor::tossed_message& m) {
  const std::string test = kelvor::test_name(t.failed);
  // Held as std::string so that the tests below compare content; comparing the const char* results
  // would compare pointers.
  const std::string form = form_of(t, m);
  if (form == "origin") {
    return test + ": " + caret(cut(t.text)) + " begins with none of " + caret(cut(t.pattern));
  }
  if (form == "attributes") return test + ": " + t.pattern + " not all set in " + t.text;
  // With form "start", pattern "abc" and text "xabc", the ending reads: "abc" is not at the start
  // of "xabc".
  return test + ": " + quoted(t.pattern) +
         (form == "start" ? " is not at the start of " : " is nowhere in ") + quoted(t.text);
}

class explainer {
 public:
  explainer(const kelvor::configuration& cfg, bool json) : cfg_(cfg), json_(json), outcomes_(cfg) {
    for (const kelvor::kstruct& rule : cfg.rule_list) {
      // The widest place over all rules, so that rule_label() pads a place and never cuts it.
      place_width_ = std::max(place_width_, rule_place(cfg, rule).size());
    }
  }

  void show(const inbound_message& in) {
    const kelvor::tossed_message m(in.record);
    // Emptied before of() records this message's rules, so that none of the last message's are
    // shown with it.
    tried_.clear();
    const outcome o = outcomes_.of(m, &tried_);
    const std::string text = json_ ? as_json(in, m, o) : as_text(in, m, o);
    std::fputs(text.c_str(), stdout);
  }

 private:
  std::string rule_label(const kelvor::kstruct& rule) const {
    std::string label = rule_place(cfg_, rule);
    label.resize(place_width_, ' ');
    std::string action = action_name(rule.action);
    action.resize(9, ' ');
    return label + " " + action + "  ";
  }

  std::string what_happens(const kelvor::tossed_message& m, const outcome& o) const {
    const std::string tag = m.area_tag.c_str();
    if (o.decision.rule == nullptr) return "no rule acts: the tosser stores the message in " + tag;
    const kelvor::kstruct& rule = *o.decision.rule;
    // A kill is answered before plan.path is tested, as it needs no path; a kill without one would
    // otherwise be reported as a READDRESS.
    if (rule.action == kelvor::action_kill) return "KILL: the message is not stored";
    if (o.plan.path == nullptr) {
      return "READDRESS finds no area for the copy: the tosser stores the message in " + tag +
             " as usual";
    }
    // plan.path is known to be set from here on, so it can be dereferenced. The destination may
    // still be null and then shows as "?".
    std::string out = action_name(rule.action);
    if (rule.action == kelvor::action_readdress) out += " to " + address(o.plan.header.dest) + ",";
    out += " into " + (o.destination != nullptr ? o.destination->tag : std::string("?")) + " (" +
           *o.plan.path + ")";
    out +=
        (o.plan.options & kelvor::option_text_only) != 0 ? " without a notice" : " with a notice";
    if ((o.plan.options & kelvor::option_area_line) != 0) out += " and the line AREA:" + upper(tag);
    if (rule.newattrib != 0) {
      char attributes[16];
      // At least four hex digits: a newattrib of 1 prints as 0x0001.
      std::snprintf(attributes, sizeof attributes, "0x%04X", static_cast<unsigned>(rule.newattrib));
      out += std::string(", adding attributes ") + attributes;
    }
    if (rule.action == kelvor::action_copy) {
      return out + "; the tosser stores the message in " + tag + " too";
    }
    if (rule.action == kelvor::action_readdress) {
      return out + "; the message to " + address(m.header.dest) + " is not stored";
    }
    return out + "; the message is not stored in " + tag;
  }

  std::string as_text(const inbound_message& in, const kelvor::tossed_message& m,
                      const outcome& o) const {
    const bool netmail = !in.message.echomail;
    std::string out = in.packet + " #" + std::to_string(in.index) + "\n";
    out += "  area:    " + std::string(m.area_tag.view()) + "\n";
    out += "  from:    " + caret(m.from.view());
    if (netmail) out += " (" + address(m.header.orig) + ")";
    out += "\n  to:      " + caret(m.to.view());
    if (netmail) out += " (" + address(m.header.dest) + ")";
    out += "\n  subject: " + caret(m.subj.view()) + "\n";
    out += "  msgid:   " + caret(msgid_of(in.message.ctrl).value_or("(none)")) + "\n";
    for (const kelvor::tried_rule& t : tried_) {
      out += "  " + rule_label(*t.rule) + failure_text(t, m) + "\n";
    }
    if (o.decision.rule != nullptr) out += "  " + rule_label(*o.decision.rule) + "matches\n";
    return out + "  => " + what_happens(m, o) + "\n\n";
  }

  // Every key is written for every message, with null where there is nothing to tell, so a script
  // need not test for missing keys. The writer escapes control bytes inside strings, so the
  // newline added at the end is the only one and each message takes one line.
  std::string as_json(const inbound_message& in, const kelvor::tossed_message& m,
                      const outcome& o) const {
    json_writer json;
    json.begin_object();
    json.key("packet").value(in.packet).key("index").number(in.index);
    json.key("offset").number(in.offset);
    json.key("area").value(m.area_tag.view());
    json.key("from").value(m.from.view()).key("to").value(m.to.view());
    json.key("subject").value(m.subj.view());
    json.key("msgid");
    if (const auto msgid = msgid_of(in.message.ctrl)) {
      json.value(*msgid);
    } else {
      json.null();
    }
    const kelvor::kstruct* rule = o.decision.rule;
    json.key("action");
    if (rule != nullptr) {
      json.value(action_name(rule->action));
    } else {
      json.null();
    }
    json.key("rule");
    if (rule != nullptr) {
      json.begin_object().key("file").value(cfg_.kelvor_cfg_path).key("line").number(rule->line);
      json.end_object();
    } else {
      json.null();
    }
    json.key("destination");
    if (o.plan.path != nullptr) {
      json.begin_object().key("tag").value(o.destination != nullptr ? o.destination->tag : "");
      json.key("path").value(*o.plan.path).end_object();
    } else {
      json.null();
    }
    json.key("new_address");
    // Without a path there is no readdressed copy, so the new address is null even though a
    // READDRESS rule decided.
    if (rule != nullptr && rule->action == kelvor::action_readdress && o.plan.path != nullptr) {
      json.value(address(o.plan.header.dest));
    } else {
      json.null();
    }
    json.key("notice");
    if (o.plan.path != nullptr) {
      // The option means that the copy goes without a notice, hence the inverted test.
      json.boolean((o.plan.options & kelvor::option_text_only) == 0);
    } else {
      json.null();
    }
    json.key("stored").boolean(o.stored);
    json.key("tried").begin_array();
    for (const kelvor::tried_rule& t : tried_) {
      json.begin_object().key("line").number(t.rule->line);
      json.key("action").value(action_name(t.rule->action));
      json.key("failed").begin_object().key("test").value(kelvor::test_name(t.failed));
      json.key("form").value(form_of(t, m));
      json.key("pattern").value(cut(t.pattern)).key("text").value(cut(t.text));
      json.end_object().end_object();
    }
    json.end_array().end_object();
    return json.text() + "\n";
  }

  const kelvor::configuration& cfg_;
  const bool json_;
  const outcomes outcomes_;
  std::size_t place_width_ = 0;
  std::vector<kelvor::tried_rule> tried_;
};

}  // namespace

int run_explain(const std::string& squish_cfg, const std::vector<std::string>& inputs, bool json,
                unsigned only_index) {
  kelvor::configuration& cfg = kelvor::config();
  if (!read_module_config_or_say(squish_cfg, cfg)) return exit_refused;
  inbound messages;
  if (!messages.open(squish_cfg)) return exit_refused;
  explainer explain(cfg, json);
  const bool whole = messages.read(inputs, [&](const inbound_message& in) {
    // 0 shows every message. Otherwise at most one per packet is shown, since the index restarts
    // in each. Skipped messages are still read and placed, so trouble with them still turns the
    // exit status to 1.
    if (only_index == 0 || in.index == only_index) explain.show(in);
  });
  return whole ? exit_ok : exit_failures;
}

}  // namespace kelvor_tool
