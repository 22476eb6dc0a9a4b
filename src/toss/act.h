// Acting on a decision: the notices, the staged copies and the host's taken flag. The result
// says whether the message was handled (0) or a staged copy could not be made (1, printed; the
// message is not taken), and which action was carried out, for the run's counters. The copy an
// action would make can be planned without acting, for the sysop's tool.
#pragma once

#include <cstdint>
#include <string>

#include "binary_interface.h"
#include "toss/decide.h"
#include "staging/stage.h"

namespace kelvor {

struct act_result {
  std::int32_t status = 0;
  std::uint32_t done = 0;  // the action carried out (action_copy, ...), 0 when none
};

// REQUIRES: d.rule and d.origin are set. notice_buffer holds notice_buffer_size bytes, or is
// null. Copies go through the run's staging writer.
[[nodiscard]] act_result act(const decision& d, const tossed_message& m, toss_record& record,
                             char* notice_buffer, staging_writer& staging);

// The staged copy that acting on a decision makes: the destination path (pointing into the
// configuration), the copy's header and its options. No path for KILL, and none for a
// READDRESS that has nowhere to go.
struct copy_plan {
  const std::string* path = nullptr;
  msg_header header{};
  std::uint32_t options = 0;
};

// REQUIRES: d.rule and d.origin are set.
[[nodiscard]] copy_plan plan_copy(const configuration& cfg, const decision& d,
                                  const tossed_message& m);

// Where a readdressed copy goes: NEWAREA's path, else the first area whose tag begins with the
// tossed area's tag; null when there is none (the message is then tossed as usual).
[[nodiscard]] const std::string* readdress_path(const configuration& cfg, const kstruct& rule,
                                                const tossed_message& m);

}  // namespace kelvor
