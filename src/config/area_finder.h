// Finding areas of the table by their tags while KELVOR.CFG is read, without a walk over every
// area for every ORGAREA: token and NEWAREA: value: the tags are sorted once (A-Z folded), and a
// pattern looks only at the tags that begin with its letters before the first wildcard. Results
// are exactly those of the walk, in table order. The finder refers to the table, which must
// neither change nor go away while it is in use.
#pragma once

#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace kelvor {

class area_finder {
 public:
  explicit area_finder(const std::forward_list<areanmes_struct>& table);

  const std::forward_list<areanmes_struct>& table() const { return table_; }

  // Every area whose tag the pattern matches at the start (match_at_start), in table order.
  [[nodiscard]] std::vector<const areanmes_struct*> matching(const std::string& pattern) const;

  // The first area of the table whose tag is the word (A-Z folded), or null.
  [[nodiscard]] const areanmes_struct* first_named(std::string_view word) const;

 private:
  struct entry {
    std::string folded_tag;
    std::uint32_t position;  // in the table, from its front
    const areanmes_struct* area;
  };
  std::vector<entry>::const_iterator first_not_below(const std::string& folded_key) const;

  const std::forward_list<areanmes_struct>& table_;
  std::vector<entry> sorted_;  // by folded tag, then position
};

}  // namespace kelvor
