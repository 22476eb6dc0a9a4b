#include "config/rule_matching.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace kelvor {
namespace {

// Patterns equal byte for byte share a number; the matchers fold letters, but a pattern spelt
// in two ways is merely matched twice.
class numbering {
 public:
  std::int32_t of(const std::optional<std::string>& pattern) {
    if (!pattern) return -1;
    const auto [at, added] =
        numbers_.try_emplace(*pattern, static_cast<std::int32_t>(numbers_.size()));
    return at->second;
  }

 private:
  std::unordered_map<std::string, std::int32_t> numbers_;
};

}  // namespace

void prepare_rule_matching(configuration& cfg) {
  numbering from_names, to_names;
  for (kstruct& rule : cfg.rule_list) {
    rule.from_name_id = (rule.filters & filter_from_name) != 0 ? from_names.of(rule.from_name) : -1;
    rule.to_name_id = (rule.filters & filter_to_name) != 0 ? to_names.of(rule.to_name) : -1;
    rule.from_msgid.clear();
    rule.from_msgid_literal = false;
    if (rule.from_addr) {
      rule.from_msgid = std::string(msgid_label) + *rule.from_addr;
      rule.from_msgid_literal = rule.from_addr->find_first_of("*?") == std::string::npos;
    }
  }
}

}  // namespace kelvor
