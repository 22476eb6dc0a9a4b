// Which rules can still match a message, found without trying them one by one. Every rule is
// given anchors: texts that any message it matches must hold. A name pattern's letters before
// its first wildcard must begin the name; three-byte pieces of a SUBJ or BODY pattern, taken
// from runs without wildcards, must occur in the subject, or in the control information or text
// (and those of the MSGID search of an echomail FROM address likewise in the control
// information). The letters of a FROM address pattern before its first wildcard must begin the
// origin address (netmail) or follow a "MSGID: " of the control information (echomail); as the
// filter does not ask which, either will do. Letters A-Z are folded as the matchers fold them. Each
// rule waits on its rarest anchor, the one fewest rules need, but on a piece of nothing but digits
// and address signs only when it has no other, for such pieces are in almost every message (and
// a pattern keeps a piece with a letter among its anchors when it has one); per message, one pass over each text
// finds the anchors it holds (text/trigram_scan.h), and a rule whose anchor is there is a candidate
// when its other anchors that were looked for are there too. A text field whose waited-on pieces
// are few is searched for those alone, with the vector filter; a field with many is searched for
// every piece. A rule without anchors is always a candidate. The matchers stay the judge of every
// candidate; the filter only spares rules that cannot match, so the cost per message barely
// grows with the number of rules.
// Built from a complete configuration, after its origin-test index (it numbers the rules as
// that index does), and only read afterwards; the per-message work uses scratch space of the
// calling thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/config.h"
#include "text/trigram_scan.h"

namespace kelvor {

class rule_prefilter {
 public:
  explicit rule_prefilter(const configuration& cfg);

  // The rules that may match a message with these fields, by number in rule order, ascending.
  // `orig` is the origin address as text. Absent control information or text reads as empty.
  // The result lives in the calling thread's scratch space until the next call.
  [[nodiscard]] const std::vector<std::uint32_t>& candidates(std::string_view from,
                                                             std::string_view to,
                                                             std::string_view subj,
                                                             const char* ctrl, const char* text,
                                                             std::string_view orig) const;

 private:
  struct scratch;
  struct name_anchors {
    std::unordered_map<std::uint64_t, std::uint32_t> by_prefix;  // prefix hash -> anchor
    std::uint64_t lengths = 0;                                   // bit L-1: a prefix of L bytes
  };
  struct text_anchors {
    trigram_scan pieces;
    std::vector<std::uint32_t> anchor;  // piece number -> anchor
  };

  void scan_name(scratch& work, const name_anchors& index, std::string_view name) const;
  void scan_text(scratch& work, const text_anchors& index, std::string_view text) const;
  void scan_addresses(scratch& work, const char* ctrl, std::string_view orig) const;

  void present(scratch& work, std::uint32_t anchor) const;

  std::vector<std::vector<std::uint32_t>> waiting_;  // anchor -> the rules waiting on it
  std::vector<std::vector<std::uint32_t>> needs_;    // rule -> the anchors it needs
  std::vector<std::uint32_t> always_;                // rules without anchors, ascending
  name_anchors from_, to_, address_;
  text_anchors subj_, body_;
};

// Builds cfg.prefilter; requires the origin-test index (index_rule_candidates) to be built.
void build_rule_prefilter(configuration& cfg);

}  // namespace kelvor
