// The area of SQUISH.CFG that a tossed message goes into: echomail by the tag of its AREA line
// (letters A to Z folded; the first line of a tag wins), echomail for an unknown tag or for a
// tag that is a module's keyword into the first BADAREA, with its AREA line put back in front of
// the control information so that it can be tossed again from there, netmail into the first
// NETAREA. Also the import settings that SQUISH.CFG gives. The choice refers to the
// configuration, which must outlive it.
#pragma once

#include <span>
#include <string>
#include <unordered_map>

#include "binary_interface.h"
#include "message_import.h"
#include "squish_cfg.h"

namespace tosser {

class area_choice {
 public:
  explicit area_choice(const squish_config& cfg);

  // The zone of the first ADDRESS line, and every ADDRESS as this system's.
  const import_settings& settings() const { return settings_; }

  // The area for the message, whose control information it may change (see above); null with
  // `why` set when there is none.
  [[nodiscard]] const cfg_area* area_for(imported_message& m,
                                         std::span<const std::string> module_keywords,
                                         std::string& why) const;

 private:
  [[nodiscard]] const cfg_area* echo_area(const std::string& tag,
                                          std::span<const std::string> module_keywords) const;
  [[nodiscard]] const cfg_area* first_area(area_kind kind) const;

  const squish_config& cfg_;
  std::unordered_map<std::string, const cfg_area*> echo_by_tag_;
  import_settings settings_;
};

// The record that the modules are handed for the message tossed into the area; it points into
// both, which must outlive it.
[[nodiscard]] toss_record module_record(const cfg_area& area, const imported_message& m);

}  // namespace tosser
