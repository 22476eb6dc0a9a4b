/*
 * Runs each placed inbound message through the module's decision and keeps counters instead of
 * writing anything. run_dry_run() loads the configuration, then opens the inbound, and only then
 * builds the tally, which takes pointers to the loaded rules. The reader calls add() once per
 * message; add() updates the counters and, in text mode, prints a line at once for a message that
 * would not be stored as tossed. summary() turns the counters into text or one JSON object after
 * the last message.
 */
#include "dry_run.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "exit_status.h"
#include "inbound.h"
#include "json.h"
#include "module_config.h"
#include "outcome.h"
#include "show.h"
#include "text/address.h"

namespace kelvor_tool {
namespace {

using kelvor::areanmes_struct;
using kelvor::kstruct;

// Adds an s for anything but one: 1 gives "1 packet", 0 gives "0 packets".
std::string counted(std::uint64_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

std::string padded(std::string text, std::size_t width) {
  // Without this test, resize() would cut a text longer than width.
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// Counts only, whatever the size of the inbound: memory grows with the rules and areas alone.
class tally {
 public:
  // The rule pointers serve as map keys too, so cfg.rule_list must stay unchanged while the tally
  // lives. Sorting by line makes the reports follow the file whatever the order of the list; rules
  // with equal lines keep their list order.
  explicit tally(const kelvor::configuration& cfg, bool json)
      : cfg_(cfg), json_(json), outcomes_(cfg) {
    for (const kstruct& rule : cfg.rule_list) in_file_order_.push_back(&rule);
    std::stable_sort(in_file_order_.begin(), in_file_order_.end(),
                     [](const kstruct* a, const kstruct* b) { return a->line < b->line; });
  }

  void add(const inbound_message& in) {
    const kelvor::tossed_message m(in.record);
    const outcome o = outcomes_.of(m);
    ++messages_;
    // Without a deciding rule the message adds to the message total alone.
    if (o.decision.rule == nullptr) return;
    // Counted before looking at what was done, so a rule that decides but ends with nothing done
    // still counts as taking the message and is not listed among the idle ones.
    ++taken_[o.decision.rule];
    // A copy is counted when there is a path to write to and something was done. A null
    // destination is a key of its own, shown later as "?".
    if (o.plan.path != nullptr && o.done != 0) ++copies_[o.destination];
    switch (o.done) {
      case kelvor::action_copy:
        ++copied_;
        // A copy leaves the message where it was tossed, so it skips the printing below.
        return;
      case kelvor::action_move:
        ++moved_;
        break;
      case kelvor::action_kill:
        ++killed_;
        break;
      case kelvor::action_readdress:
        ++readdressed_;
        break;
      default:
        return;
    }
    if (!json_) std::fputs(line_of(in, m, o).c_str(), stdout);
  }

  std::string summary(unsigned packets) const {
    return json_ ? as_json(packets) : as_text(packets);
  }

 private:
  // One line for a message that would not be stored where it was tossed.
  std::string line_of(const inbound_message& in, const kelvor::tossed_message& m,
                      const outcome& o) const {
    const kstruct& rule = *o.decision.rule;
    const std::string tag(m.area_tag.view());
    std::string out = in.packet + " #" + std::to_string(in.index) + ": " + action_name(rule.action);
    if (rule.action == kelvor::action_move) {
      out += " from " + tag + " to " + destination_tag(o);
    } else if (rule.action == kelvor::action_readdress) {
      out += " in " + tag + " to " + kelvor::address_text(o.plan.header.dest);
    } else {
      out += " in " + tag;
    }
    return out + " by " + rule_place(cfg_, rule) + ": \"" + caret(m.subj.view()) + "\" from " +
           caret(m.from.view()) + "\n";
  }

  // Falls back to the path, so plan.path must be non-null whenever destination is null.
  static std::string destination_tag(const outcome& o) {
    return o.destination != nullptr ? o.destination->tag : *o.plan.path;
  }

  // Destinations by tag, for a stable order.
  std::map<std::string, std::pair<const areanmes_struct*, std::uint64_t>> by_tag() const {
    std::map<std::string, std::pair<const areanmes_struct*, std::uint64_t>> sorted;
    for (const auto& [area, copies] : copies_) {
      sorted[area != nullptr ? area->tag : std::string("?")] = {area, copies};
    }
    return sorted;
  }

  // A rule that took nothing has no entry in taken_, which reads as 0.
  std::uint64_t taken_by(const kstruct* rule) const {
    const auto found = taken_.find(rule);
    return found == taken_.end() ? 0 : found->second;
  }

  std::string as_text(unsigned packets) const {
    // The blank line parts the totals from the lines printed by add(). With only copies there were
    // no such lines, so it is left out.
    std::string out = messages_ > 0 && (killed_ + moved_ + readdressed_) > 0 ? "\n" : "";
    out += counted(messages_, "message") + " in " + counted(packets, "packet") + ": " +
           std::to_string(copied_) + " copied, " + std::to_string(moved_) + " moved, " +
           std::to_string(killed_) + " killed, " + std::to_string(readdressed_) + " readdressed\n";
    std::size_t width = 0;
    // A first pass finds the widest place, so that the counts line up in the second.
    for (const kstruct* rule : in_file_order_) {
      width = std::max(width, rule_place(cfg_, *rule).size());
    }
    out += "\nMessages each rule takes, in file order:\n";
    std::string idle;
    for (const kstruct* rule : in_file_order_) {
      const std::string place = rule_place(cfg_, *rule);
      out += "  " + padded(place, width) + " " + padded(action_name(rule->action), 9) + "  " +
             std::to_string(taken_by(rule)) + "\n";
      if (taken_by(rule) == 0) idle += (idle.empty() ? "" : ", ") + place;
    }
    out += "\nCopies each destination receives:\n";
    const auto destinations = by_tag();
    std::size_t tag_width = 0;
    for (const auto& [tag, entry] : destinations) {
      const std::string path = entry.first != nullptr ? " (" + entry.first->path + ")" : "";
      tag_width = std::max(tag_width, tag.size() + path.size());
    }
    for (const auto& [tag, entry] : destinations) {
      const std::string path = entry.first != nullptr ? " (" + entry.first->path + ")" : "";
      out += "  " + padded(tag + path, tag_width) + "  " + std::to_string(entry.second) + "\n";
    }
    if (destinations.empty()) out += "  none\n";
    out += "\nRules that take nothing: " + (idle.empty() ? std::string("none") : idle) + "\n";
    return out;
  }

  std::string as_json(unsigned packets) const {
    json_writer json;
    json.begin_object().key("messages").number(messages_).key("packets").number(packets);
    json.key("rules").begin_array();
    for (const kstruct* rule : in_file_order_) {
      json.begin_object().key("file").value(cfg_.kelvor_cfg_path).key("line").number(rule->line);
      json.key("action").value(action_name(rule->action)).key("taken").number(taken_by(rule));
      json.end_object();
    }
    json.end_array().key("destinations").begin_object();
    // Shares by_tag() with the text form, so the members come out sorted by tag.
    for (const auto& [tag, entry] : by_tag()) json.key(tag).number(entry.second);
    json.end_object();
    json.key("killed").number(killed_).key("moved").number(moved_);
    json.key("copied").number(copied_).key("readdressed").number(readdressed_);
    json.end_object();
    return json.text() + "\n";
  }

  const kelvor::configuration& cfg_;
  const bool json_;
  const outcomes outcomes_;
  std::vector<const kstruct*> in_file_order_;
  std::unordered_map<const kstruct*, std::uint64_t> taken_;
  std::unordered_map<const areanmes_struct*, std::uint64_t> copies_;
  std::uint64_t messages_ = 0, copied_ = 0, moved_ = 0, killed_ = 0, readdressed_ = 0;
};

}  // namespace

int run_dry_run(const std::string& squish_cfg, const std::vector<std::string>& inputs, bool json) {
  kelvor::configuration& cfg = kelvor::config();
  if (!read_module_config_or_say(squish_cfg, cfg)) return exit_refused;
  inbound messages;
  if (!messages.open(squish_cfg)) return exit_refused;
  tally counts(cfg, json);
  // The summary is printed even when some input failed: it then covers what could be read, and the
  // exit status becomes 1.
  const bool whole = messages.read(inputs, [&](const inbound_message& in) { counts.add(in); });
  std::fputs(counts.summary(messages.packets()).c_str(), stdout);
  return whole ? exit_ok : exit_failures;
}

}  // namespace kelvor_tool
