// Deciding, apart from acting: which rule a tossed message meets first, in precedence order,
// and, when asked, why each rule tried before it did not act. Nothing here has a side effect:
// no notice, no staging, no counter, no flag; the module acts on the decision (toss/act.h), and
// the sysop's tool shows it. A decision points into the configuration and the message view,
// and lives no longer than they do.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "binary_interface.h"
#include "config/config.h"

namespace kelvor {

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
  std::string_view view() const { return {text, length}; }

  std::size_t length;
  char text[Width + 1];  // filled up to the terminator only: this is done for every message
};

// What the rules look at, taken once per message. The control information and text are the
// host's own and must outlive the view; either may be absent (null), which matches nothing.
struct tossed_message {
  explicit tossed_message(const toss_record& record);

  field_text<sizeof toss_record::area_tag> area_tag;
  msg_header header;
  field_text<MSG_FROM_SIZE> from;
  field_text<MSG_TO_SIZE> to;
  field_text<MSG_SUBJ_SIZE> subj;
  const char* ctrlinfo;
  const char* text;

  // Worked out on first use and kept for the message's other rules: where the control
  // information goes on behind each "MSGID: " in it, and the answers of the rule file's name
  // patterns (by their numbers, config/rule_matching.h; -1 not asked yet).
  static constexpr int most_msgids = 4;
  mutable int msgids = -1;  // -1 not looked for; most_msgids + 1: more than can be kept
  mutable const char* after_msgid[most_msgids] = {};
  mutable std::vector<std::int8_t> from_name_answers;
  mutable std::vector<std::int8_t> to_name_answers;
  // The origin and destination addresses as text ("65535:65535/65535.65535" at most), made on
  // first use; empty until then.
  mutable char orig_text[24] = {};
  mutable char dest_text[24] = {};
};

// The tests of a rule, in the order they are made.
enum class rule_test { origin, attrib, to_name, to_addr, from_name, from_addr, subj, body };

[[nodiscard]] const char* test_name(rule_test test);

// A rule that did not act, and the first of its tests that failed: the pattern (or mask) it
// asked for and the message's text it was compared with.
struct tried_rule {
  const kstruct* rule;
  rule_test failed;
  std::string pattern;
  std::string text;
};

struct decision {
  const kstruct* rule = nullptr;            // null: no rule acts
  const areanmes_struct* origin = nullptr;  // the rule's origin area that the tag passed
};

// The first rule of the configuration that acts on the message. With `tried`, every rule
// tried before it (or every rule, when none acts) is added there with its failed test.
[[nodiscard]] decision decide(const configuration& cfg, const tossed_message& m,
                              std::vector<tried_rule>* tried = nullptr);

// Whether the rule acts on the message, judged alone, whatever rules come before it: the
// origin area it passes, or null.
[[nodiscard]] const areanmes_struct* acts_alone(const kstruct& rule, const tossed_message& m);

}  // namespace kelvor
