// The run's configuration: the area table taken from SQUISH.CFG, the staging area's path and the
// rule list taken from KELVOR.CFG. Built by the first FEATURECONFIG call (in the sysop's tool,
// by its command), then only read; it lives, unchanged, until the module is unloaded.
// Origin-list nodes point into area_table, whose records never move (forward_list nodes are
// stable).
#pragma once

#include <cstdint>
#include <forward_list>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/origin_nodes.h"
#include "msgbase/file_lock.h"

namespace kelvor {

// Area type codes, from the keyword of the SQUISH.CFG line.
enum area_type : std::int32_t {
  ECHOAREA = 1,
  NETAREA = 2,
  BADAREA = 4,
  DUPEAREA = 8,
  LOCALAREA = 16,
};

struct areanmes_struct {
  std::string tag;   // as written in SQUISH.CFG
  std::string path;  // as written in SQUISH.CFG
  std::int32_t type = 0;
  unsigned line = 0;  // in SQUISH.CFG, counted as text_lines.h hands the lines out
};

// The module's keyword: SQUISH.CFG lines that begin with it are the module's, and the area of
// this tag is the staging area.
inline constexpr char module_keyword[] = "KELVOR";

// Bits of kstruct::filters.
inline constexpr std::uint32_t filter_body = 0x01;
inline constexpr std::uint32_t filter_to_name = 0x02;
inline constexpr std::uint32_t filter_from_name = 0x04;
inline constexpr std::uint32_t filter_subj = 0x08;
inline constexpr std::uint32_t filter_to_addr = 0x20;
inline constexpr std::uint32_t filter_from_addr = 0x40;

// Values of kstruct::action; sort_rules orders by them, smallest first.
inline constexpr std::uint32_t action_readdress = 0x01;
inline constexpr std::uint32_t action_copy = 0x02;
inline constexpr std::uint32_t action_move = 0x04;
inline constexpr std::uint32_t action_kill = 0x08;

// Bits of kstruct::options.
inline constexpr std::uint32_t option_text_only = 0x01;  // letter 'c'
inline constexpr std::uint32_t option_area_line = 0x02;  // letter 'k'

// One rule: one block of KELVOR.CFG. Patterns are stored exactly as written.
struct kstruct {
  std::uint32_t filters = 0;
  std::uint32_t action = 0;
  std::uint32_t options = 0;
  std::optional<std::string> newarea_tag;
  std::optional<std::string> newarea_path;
  std::optional<std::string> to_addr;
  std::optional<std::string> from_addr;
  std::optional<std::string> newtoaddr;
  std::optional<std::string> from_name;
  std::optional<std::string> to_name;
  std::optional<std::string> subj;
  std::optional<std::string> body;
  std::uint32_t attrib = 0;
  std::uint32_t newattrib = 0;
  // Origin areas, newest selection first; the nodes do not own the areas.
  std::forward_list<const areanmes_struct*, arena_allocator<const areanmes_struct*>>
      area_to_process;
  // The KELVOR.CFG line of the block's keyword, so that the sysop can be shown the rule.
  unsigned line = 0;
  // Derived once the rule file is read (config/rule_matching.h), so that judging a message
  // builds nothing: the pattern an echomail FROM: address is looked for with in the control
  // information, whether it has no wildcard, and the numbers of the rule's name patterns among
  // the distinct ones of the rule file (-1: none, or not derived).
  std::string from_msgid;
  bool from_msgid_literal = false;
  std::int32_t from_name_id = -1;
  std::int32_t to_name_id = -1;
};

// A rule whose origin test a given area tag passes, with the origin area that matched.
struct rule_candidate {
  const kstruct* rule;
  const areanmes_struct* origin;
};

struct tag_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view tag) const { return std::hash<std::string_view>{}(tag); }
};

// A rule_candidate by numbers: the rule's place in candidate_index::rules, the origin area's in
// candidate_index::areas. Half the size of two pointers, which counts when every one of
// thousands of areas has hundreds of candidates.
struct candidate_entry {
  std::uint32_t rule;
  std::uint32_t origin;
};

// For every tag of area_table, the rules whose origin test it passes, in rule order, with the
// origin area that passed it: the entries of tag number t are entries[first[t]] up to
// entries[first[t + 1]].
struct candidate_index {
  std::unordered_map<std::string, std::uint32_t, tag_hash, std::equal_to<>> tag_numbers;
  std::vector<std::size_t> first;
  std::vector<candidate_entry> entries;
  std::vector<const kstruct*> rules;
  std::vector<const areanmes_struct*> areas;
};

struct configuration {
  // The files read, as they were named.
  std::string squish_cfg_path;
  std::string kelvor_cfg_path;
  // Newest SQUISH.CFG line first, so a lookup from the front finds the latest line.
  std::forward_list<areanmes_struct> area_table;
  std::optional<std::string> staging_path;
  // The SQUISH.CFG line that declared the staging area, and its keyword's area type.
  unsigned staging_line = 0;
  std::int32_t staging_type = 0;
  // In the order rule evaluation tries them once sort_rules has run.
  std::forward_list<kstruct> rule_list;
  // Where the rule reader's origin lists keep their nodes (config/origin_nodes.h).
  std::shared_ptr<node_arena> origin_nodes;
  // Derived from the two lists once they are complete. Empty until built; then it must be
  // rebuilt whenever either list changes.
  candidate_index candidates;
  // Which rules can still match a message; absent until built (config/prefilter.h), and then
  // rebuilt whenever the rules change.
  std::shared_ptr<const class rule_prefilter> prefilter;
  // Something found while the staging area was made ready is news for the host even when the
  // run goes well (a damaged staging area whose copies were recovered, a delivery record of an
  // earlier version set aside): the run ends with a failure status so that scripts notice.
  bool fail_at_end = false;
  // Held from the preparation of the staging area to the end of its delivery, so that no other
  // run stages into it or delivers it meanwhile.
  std::optional<msgbase::file_lock> staging_lock;
};

// The run's configuration.
configuration& config();

// The area of the first SQUISH.CFG line of the given type (the last such record of the
// newest-first table), or null when there is none.
[[nodiscard]] const areanmes_struct* first_area_of_type(const configuration& cfg,
                                                        std::int32_t type);

}  // namespace kelvor
