// What the module would do with one message, and nothing done: the decision of toss/decide.h
// (with the trail of failed tests, when asked), the copy that acting on it would make
// (toss/act.h's plan), the area that copy would go to, and whether the tosser would still store
// the message. Refers to the configuration, which must outlive it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/config.h"
#include "toss/act.h"
#include "toss/decide.h"

namespace kelvor_tool {

struct outcome {
  kelvor::decision decision;
  kelvor::copy_plan plan;
  const kelvor::areanmes_struct* destination = nullptr;  // the area of plan.path
  std::uint32_t done = 0;  // the action carried out, as the run counts it; 0 for none
  bool stored = true;      // the tosser stores the message in its area
};

class outcomes {
 public:
  explicit outcomes(const kelvor::configuration& cfg);

  [[nodiscard]] outcome of(const kelvor::tossed_message& m,
                           std::vector<kelvor::tried_rule>* tried = nullptr) const;

 private:
  const kelvor::configuration& cfg_;
  // The areas by the address of the path strings a plan points to: an area's own path (where a
  // READDRESS without NEWAREA goes) and every rule's NEWAREA path.
  std::unordered_map<const std::string*, const kelvor::areanmes_struct*> area_of_path_;
};

}  // namespace kelvor_tool
