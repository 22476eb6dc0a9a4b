/*
 * Gathers warnings about a configuration that has already been read, leaving the configuration
 * unchanged. The linter takes the rules in list order and compares each with those before it,
 * first for an identical block, then for filters and origin areas that cover its own; the
 * remaining checks look at one rule or at the area table. Both halves of a cover must hold before
 * a rule is called shadowed. Findings pile up in one vector, which is sorted at the end and moved
 * out, so a linter runs once. Statement lines come from statement_lines, filled by a callback
 * during reading and keyed by rule address, so the rules must stay the same objects from reading
 * to linting.
 */
#include "lint.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "captured_output.h"
#include "config/area_finder.h"
#include "config/candidates.h"
#include "staging/staged_destination.h"
#include "config/statements.h"
#include "module_config.h"
#include "origin_cover.h"
#include "pattern_cover.h"
#include "show.h"
#include "toss/act.h"

namespace kelvor_tool {
namespace {

using kelvor::areanmes_struct;
using kelvor::configuration;
using kelvor::kstruct;

// Echomail's sender address is looked for in the MSGID line, anywhere in the control lines.
constexpr char msgid_prefix[] = "MSGID: ";

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Whether the rule's origin areas are all netmail areas, none of them, or some.
enum class origin_kind { netmail, echo, mixed };

// Whatever is not a NETAREA counts as the other side, local areas included. A rule with no origin
// areas sets neither flag and comes out as echo.
origin_kind kind_of(const kstruct& rule) {
  bool net = false, other = false;
  for (const areanmes_struct* area : rule.area_to_process) {
    (area->type == kelvor::NETAREA ? net : other) = true;
  }
  return net && other ? origin_kind::mixed : net ? origin_kind::netmail : origin_kind::echo;
}

bool has(const kstruct& rule, std::uint32_t filter) { return (rule.filters & filter) != 0; }

// A rule with the kind of its origin areas, worked out once: ALLECHO lists are long.
struct kinded_rule {
  // Borrowed from the configuration's rule list, which must not change while these are in use.
  const kstruct* rule;
  origin_kind kind;
};

// Every message that passes the filters of `narrower` passes those of `wider`.
bool filters_cover(const kinded_rule& w, const kinded_rule& n) {
  // A yes must hold for any message, so a comparison that cannot be settled answers no; the price
  // is a missed warning, not a false one.
  const kstruct& wider = *w.rule;
  const kstruct& narrower = *n.rule;
  // The attributes of the wider rule must be a subset of the narrower's. With 0x1 against 0x3 the
  // AND gives 0x1 and the test passes; with 0x3 against 0x1 it gives 0x1, not 0x3, and the cover
  // fails.
  if ((wider.attrib & narrower.attrib) != wider.attrib) return false;
  constexpr std::uint32_t tested =
      kelvor::filter_to_name | kelvor::filter_from_name | kelvor::filter_subj | kelvor::filter_body;
  // A field that only the wider rule tests could refuse a message the narrower one takes. Passing
  // this also means that the narrower patterns for names, subject and body are dereferenced below
  // only where their filter flag is set. Addresses are left out because their effect depends on
  // the kind of area.
  if ((wider.filters & tested & ~narrower.filters) != 0) return false;
  // Addresses are matched one way in netmail and another in echomail: both rules must see the
  // same kind of area.
  const bool addresses = has(wider, kelvor::filter_to_addr) || has(wider, kelvor::filter_from_addr);
  // Past this point, wherever an address matters, both rules have the same unmixed kind, so
  // `netmail` speaks for both.
  if (addresses && (w.kind == origin_kind::mixed || w.kind != n.kind)) return false;
  const bool netmail = w.kind == origin_kind::netmail;

  if (has(wider, kelvor::filter_to_name)) {
    if (!covers_at_start(*wider.to_name, *narrower.to_name)) return false;
    // In echomail the wider rule's TO address refuses nothing, so it is compared for netmail only.
    // A narrower rule without an address accepts addresses that the wider one may refuse.
    if (has(wider, kelvor::filter_to_addr) && netmail &&
        (!has(narrower, kelvor::filter_to_addr) ||
         !covers_at_start(*wider.to_addr, *narrower.to_addr))) {
      return false;
    }
  }
  if (has(wider, kelvor::filter_from_name)) {
    if (!covers_at_start(*wider.from_name, *narrower.from_name)) return false;
    if (has(wider, kelvor::filter_from_addr)) {
      if (!has(narrower, kelvor::filter_from_addr)) return false;
      // The prefix on both sides pins the address to the start of the MSGID value. Without it,
      // 5020 would be found inside 2:5020 and count as a cover; with it, "MSGID: 5020" fits
      // nowhere in "MSGID: 2:5020", while "MSGID: 2:50" fits at position 0.
      const bool covered = netmail ? covers_at_start(*wider.from_addr, *narrower.from_addr)
                                   : covers_anywhere(msgid_prefix + *wider.from_addr,
                                                     msgid_prefix + *narrower.from_addr);
      if (!covered) return false;
    }
  }
  if (has(wider, kelvor::filter_subj) && !covers_anywhere(*wider.subj, *narrower.subj)) {
    return false;
  }
  return !has(wider, kelvor::filter_body) || covers_anywhere(*wider.body, *narrower.body);
}

// The line of the block is left out, since two copies of a block differ there. Origin lists are
// compared as pointers in order, so the same areas listed in another order do not make the same
// block.
bool same_block(const kstruct& a, const kstruct& b) {
  return a.action == b.action && a.filters == b.filters && a.options == b.options &&
         a.attrib == b.attrib && a.newattrib == b.newattrib && a.newarea_tag == b.newarea_tag &&
         a.to_addr == b.to_addr && a.from_addr == b.from_addr && a.newtoaddr == b.newtoaddr &&
         a.from_name == b.from_name && a.to_name == b.to_name && a.subj == b.subj &&
         a.body == b.body && a.area_to_process == b.area_to_process;
}

// The filters let every message through: a pattern that matches any text, no attributes.
bool takes_everything(const kstruct& rule) {
  // A filter that is not set narrows nothing, so a rule with neither filters nor attributes
  // answers true.
  if (rule.attrib != 0) return false;
  const origin_kind kind = kind_of(rule);
  if (has(rule, kelvor::filter_to_name) && !matches_any_text_at_start(*rule.to_name)) return false;
  // For mixed origins the TO address still counts, because it can refuse messages in the netmail
  // areas among them.
  if (has(rule, kelvor::filter_to_addr) && kind != origin_kind::echo &&
      !matches_any_text_at_start(*rule.to_addr)) {
    return false;
  }
  if (has(rule, kelvor::filter_from_name) && !matches_any_text_at_start(*rule.from_name)) {
    return false;
  }
  // Echomail without the MSGID line would not pass, so the address always narrows there.
  if (has(rule, kelvor::filter_from_addr) &&
      (kind != origin_kind::netmail || !matches_any_text_at_start(*rule.from_addr))) {
    return false;
  }
  if (has(rule, kelvor::filter_subj) && !matches_any_text_anywhere(*rule.subj)) return false;
  return !has(rule, kelvor::filter_body) || matches_any_text_anywhere(*rule.body);
}

class linter {
 public:
  // Keeps references only: the configuration and the statement lines must outlive the linter.
  linter(const configuration& cfg, const statement_lines& lines)
      : cfg_(cfg), lines_(lines), origins_(cfg) {}

  std::vector<finding> run() {
    staging_declaration();
    ambiguous_paths();
    std::vector<kinded_rule> tried;
    for (const kstruct& rule : cfg_.rule_list) {
      const kinded_rule kinded{&rule, kind_of(rule)};
      // Comes before the push_back, so that a rule is compared with its predecessors and not with
      // itself, which would make it its own duplicate.
      never_acts(kinded, tried);
      tried.push_back(kinded);
      destination(rule);
      values(rule);
      readdress_destination(rule);
      // KILL and MOVE take the message away from the tosser, so matching everything empties the
      // origin areas. A COPY that matches everything leaves the messages where they were.
      if ((rule.action == kelvor::action_kill || rule.action == kelvor::action_move) &&
          takes_everything(rule)) {
        warn(rule.line, "takes-everything",
             std::string("this ") + action_name(rule.action) +
                 " takes every message of its origin areas: its filters match any text");
      }
    }
    // SQUISH.CFG first, then by line; findings of one line in the order they were made.
    std::stable_sort(out_.begin(), out_.end(), [&](const finding& a, const finding& b) {
      const bool a_squish = a.file == cfg_.squish_cfg_path,
                 b_squish = b.file == cfg_.squish_cfg_path;
      if (a_squish != b_squish) return a_squish;
      return a.line < b.line;
    });
    // A member is not moved by a plain return; the explicit move saves copying the findings and
    // leaves out_ with nothing to rely on.
    return std::move(out_);
  }

 private:
  // The false marks a warning; read_module_config sets the same field to true when the reader
  // refuses the configuration.
  void warn(unsigned line, const char* code, std::string message) {
    out_.push_back({cfg_.kelvor_cfg_path, line, false, code, std::move(message)});
  }
  void warn_squish(unsigned line, const char* code, std::string message) {
    out_.push_back({cfg_.squish_cfg_path, line, false, code, std::move(message)});
  }
  unsigned line_of(const kstruct& rule, int statement) const {
    const unsigned line = lines_.line(rule, statement);
    return line != 0 ? line : rule.line;
  }

  void staging_declaration() {
    if (cfg_.staging_type != kelvor::ECHOAREA) return;
    warn_squish(cfg_.staging_line, "staging-echoarea",
                std::string("the staging area ") + kelvor::module_keyword +
                    " is declared as an ECHOAREA: a tosser that scans its echo areas sends the "
                    "copies waiting there to links; declare it as a LOCALAREA");
  }

  // The module's own warning, one line for each set of paths, at the first line that spells a
  // path of the set otherwise than the first line of the set.
  void ambiguous_paths() {
    const auto sets = kelvor::paths_differing_in_case(cfg_);
    if (sets.empty()) return;
    // Must exist before the report is called, so that the module's text lands here instead of in
    // the tool's own output.
    captured_output printed;
    kelvor::report_ambiguous_paths(cfg_);
    const std::string text = printed.take();
    std::vector<std::string> messages;
    for (std::size_t start = 0; start < text.size();) {
      // Without a further newline find gives npos, the largest value, and min turns it into the
      // end of the text. For "a\n\nb" the pieces are "a", an empty one that is skipped, and "b".
      const std::size_t end = std::min(text.find('\n', start), text.size());
      if (end > start) messages.push_back(one_line(text.substr(start, end - start)));
      start = end + 1;
    }
    // Messages and sets are paired by position, which relies on the module reporting one line per
    // set in the order of `sets`. The double bound keeps the index valid should the counts differ.
    for (std::size_t i = 0; i < sets.size() && i < messages.size(); ++i) {
      const auto& spellings = sets[i];
      unsigned line = 0;
      for (const areanmes_struct& area : cfg_.area_table) {
        const bool other_spelling =
            area.path != spellings.front() &&
            std::find(spellings.begin(), spellings.end(), area.path) != spellings.end();
        if (other_spelling && (line == 0 || area.line < line)) line = area.line;
      }
      warn_squish(line, "paths-differ-in-case", messages[i]);
    }
  }

  // A rule tried earlier that matches every message this one matches.
  void never_acts(const kinded_rule& rule, const std::vector<kinded_rule>& tried) {
    for (const kinded_rule& earlier : tried) {
      // All earlier rules are searched for an exact copy before any cover is tried. If rule 1
      // covers rules 2 and 3, and 3 repeats 2, then 3 is reported as a duplicate of 2, not as
      // shadowed by 1. Either return limits a rule to one finding here.
      if (same_block(*earlier.rule, *rule.rule)) {
        warn(rule.rule->line, "duplicate",
             "this block repeats the block at line " + std::to_string(earlier.rule->line) +
                 ", which is tried first: it never acts");
        return;
      }
    }
    for (const kinded_rule& earlier : tried) {
      // The filters are compared first because they need no tables; origins_ builds its own on
      // demand.
      if (filters_cover(earlier, rule) && origins_.covers(*earlier.rule, *rule.rule)) {
        warn(rule.rule->line, "shadowed",
             "this rule never acts: the rule at line " + std::to_string(earlier.rule->line) +
                 " is tried first and takes every message that this one matches");
        return;
      }
    }
  }

  void destination(const kstruct& rule) {
    if (!rule.newarea_tag) return;
    const kelvor::area_finder& areas = finder();
    const areanmes_struct* area = areas.first_named(*rule.newarea_tag);
    // A tag that the finder does not know gives no finding here.
    if (area == nullptr) return;
    const unsigned line = line_of(rule, kelvor::statement_newarea);
    // READDRESS into the netmail area it watches is what it is for.
    const bool origin = rule.action != kelvor::action_readdress &&
                        std::find(rule.area_to_process.begin(), rule.area_to_process.end(), area) !=
                            rule.area_to_process.end();
    // The search compares addresses, not tags, so it works only while the finder and the rule both
    // point at entries of cfg_.area_table. This warning and the next may both be given for one
    // statement.
    if (origin) {
      warn(line, "destination-is-origin",
           "NEWAREA: " + area->tag +
               " is one of the rule's origin areas: the copy goes into an area the rule watches");
    }
    if (area->type == kelvor::ECHOAREA) {
      warn(line, "destination-echoarea",
           "NEWAREA: " + area->tag +
               " is an ECHOAREA: the tosser sends the copy to that echo's links when it scans");
    }
  }

  void values(const kstruct& rule) {
    // Mixed origins count as netmail here, since the address patterns are then matched at the
    // start in some of the areas.
    const bool netmail = kind_of(rule) != origin_kind::echo;
    const unsigned from = line_of(rule, kelvor::statement_from);
    const unsigned to = line_of(rule, kelvor::statement_to);
    if (has(rule, kelvor::filter_from_name)) text_value(from, "FROM:", *rule.from_name, true);
    if (has(rule, kelvor::filter_to_name)) text_value(to, "TO:", *rule.to_name, true);
    // Subject and body are searched for anywhere in the text, where a '*' between two pieces is
    // usable, hence the false that skips the inner star check.
    if (has(rule, kelvor::filter_subj)) {
      text_value(line_of(rule, kelvor::statement_subj), "SUBJ:", *rule.subj, false);
    }
    if (has(rule, kelvor::filter_body)) {
      text_value(line_of(rule, kelvor::statement_body), "BODY:", *rule.body, false);
    }
    // Addresses are matched at the start in netmail; in echomail the sender's is looked for
    // anywhere, and the addressee's is not looked at.
    if (netmail && has(rule, kelvor::filter_from_addr)) {
      inner_star(from, "FROM: address", *rule.from_addr);
    }
    if (netmail && has(rule, kelvor::filter_to_addr)) {
      inner_star(to, "TO: address", *rule.to_addr);
    }
  }

  void text_value(unsigned line, const std::string& what, const std::string& value, bool at_start) {
    // For a value of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // trimmed text is empty. For "ab " it gives 1, and the first two characters are kept.
    const std::string trimmed(value.substr(0, value.find_last_not_of(' ') + 1));
    if (!value.empty() && value.back() == ' ') {
      warn(line, "trailing-blank",
           what + " " + quoted(value) + " ends with a blank, which is part of the pattern: " +
               quoted(trimmed) + " does not match it");
    }
    if (!value.empty() && value.front() == ' ') {
      warn(line, "leading-blank",
           what + " " + quoted(value) +
               " begins with a blank (one blank after the keyword is all it takes), which is "
               "part of the pattern");
    }
    if (at_start) inner_star(line, what, value);
    // Where char is signed, byte 0xE4 is -28 and would not reach 0x80; the cast makes it 228.
    const bool national = std::any_of(value.begin(), value.end(),
                                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (national) {
      warn(line, "letter-case",
           what + " " + quoted(value) +
               " holds letters outside A-Z: they only match in the same letter case");
    }
  }

  // "Jo*n" has its star at 2 with a character after it and is reported; "John*" ends in its star
  // and is not.
  void inner_star(unsigned line, const std::string& what, const std::string& pattern) {
    if (!has_inner_star(pattern)) return;
    warn(line, "star-not-last",
         what + " " + quoted(pattern) + " has a '*' before its end: it matches nothing");
  }

  // Without NEWAREA, a readdressed copy goes to the first area whose tag begins with the tag of
  // the netmail area the message was tossed into: that should be a netmail area too.
  void readdress_destination(const kstruct& rule) {
    if (rule.action != kelvor::action_readdress || rule.newarea_tag) return;
    for (const areanmes_struct& tossed_into : cfg_.area_table) {
      // Only netmail areas that this rule watches can start such a copy; one rule may get a
      // finding for several of them.
      if (tossed_into.type != kelvor::NETAREA ||
          kelvor::origin_of(rule, tossed_into.tag.c_str()) == nullptr) {
        continue;
      }
      toss_record record{};
      // The record starts zeroed and the copy stops one byte short, so area_tag stays terminated
      // even when a long tag is cut.
      std::strncpy(record.area_tag, tossed_into.tag.c_str(), sizeof record.area_tag - 1);
      const kelvor::tossed_message m(record);
      const std::string* path = kelvor::readdress_path(cfg_, rule, m);
      for (const areanmes_struct& area : cfg_.area_table) {
        // Compares the address of the path, not its text: two areas spelled with the same path
        // stay apart, and at most one entry matches. A null path, or one that belongs to no table
        // entry, matches none.
        if (&area.path != path || area.type == kelvor::NETAREA) continue;
        warn(rule.line, "readdress-destination",
             "READDRESS without NEWAREA: netmail in " + tossed_into.tag + " is readdressed into " +
                 area.tag + " (" + area.path +
                 "), which is no NETAREA: it is the first area, counted from the end of "
                 "SQUISH.CFG, whose tag begins with " +
                 tossed_into.tag);
      }
    }
  }

  // Built on the first NEWAREA and kept for the later rules, so a configuration without NEWAREA
  // does not pay for it.
  const kelvor::area_finder& finder() {
    if (!finder_) finder_.emplace(cfg_.area_table);
    return *finder_;
  }

  const configuration& cfg_;
  const statement_lines& lines_;
  origin_cover origins_;
  std::optional<kelvor::area_finder> finder_;
  std::vector<finding> out_;
};

}  // namespace

kelvor::rule_file_notes statement_lines::notes() {
  kelvor::rule_file_notes notes;
  notes.on_statement = [this](const kstruct& rule, int statement, unsigned line) {
    // The first statement of a rule creates a zero-filled entry, and a repeated kind of statement
    // overwrites the earlier line. The key is the rule's address at reading time, so a copy of the
    // rule would not be found by line().
    auto& lines = lines_[&rule];
    if (statement >= 0 && static_cast<std::size_t>(statement) < lines.size()) {
      lines[static_cast<std::size_t>(statement)] = line;
    }
  };
  return notes;
}

unsigned statement_lines::line(const kstruct& rule, int statement) const {
  const auto found = lines_.find(&rule);
  // The same range test as in notes(): kinds 0 to 11 have a slot, and a kind outside them reads as
  // absent.
  if (found == lines_.end() || statement < 0 ||
      static_cast<std::size_t>(statement) >= found->second.size()) {
    return 0;
  }
  return found->second[static_cast<std::size_t>(statement)];
}

std::vector<finding> lint(const configuration& cfg, const statement_lines& lines) {
  return linter(cfg, lines).run();
}

}  // namespace kelvor_tool
