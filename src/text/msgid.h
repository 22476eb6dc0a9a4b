// Where an echomail origin address stands: behind "MSGID: " in the control information, found
// with letters compared as the matchers fold them. Rule evaluation and the rule prefilter look
// there alike. Nothing here allocates or keeps state.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/match.h"

namespace kelvor {

inline constexpr std::string_view msgid_label = "MSGID: ";

// Calls `visit` with the place behind each "MSGID: " of a zero-terminated control information
// (null: none), in order, until it returns false.
template <typename Visit>
void for_each_msgid(const char* ctrl, Visit visit) {
  if (ctrl == nullptr) return;
  const std::size_t n = msgid_label.size();
  for (const char* p = ctrl; *p != '\0'; ++p) {
    std::size_t i = 0;
    while (i < n && p[i] != '\0' &&
           fold_byte(static_cast<unsigned char>(p[i])) ==
               fold_byte(static_cast<unsigned char>(msgid_label[i]))) {
      ++i;
    }
    if (i == n && !visit(p + n)) return;
  }
}

}  // namespace kelvor
