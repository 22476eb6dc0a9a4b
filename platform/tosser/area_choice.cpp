/*
 * Decides which configured area an imported message goes to, and builds the record that shows a
 * message to a module. Netmail takes the first net area; echomail is looked up by tag and falls
 * back to the first bad area. The areas handed out are pointers into the configuration, so its
 * area list must stay in place while they are in use.
 */
#include "area_choice.h"

#include <algorithm>
#include <cstring>

#include "feature_module.h"

namespace tosser {
namespace {

// Folds ASCII letters only and leaves other bytes alone. The index and the lookup must both use
// it, or tags differing in case would not meet.
std::string folded(std::string_view tag) {
  std::string out(tag);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

area_choice::area_choice(const squish_config& cfg) : cfg_(cfg) {
  for (const auto& a : cfg_.areas) {
    if (a.kind == area_kind::echo) echo_by_tag_.emplace(folded(a.tag), &a);
  }
  if (!cfg_.addresses.empty()) settings_.default_zone = cfg_.addresses.front().zone;
  settings_.local_addresses = cfg_.addresses;
}

// A tag that names a module's keyword belongs to that module's own area and is never tossed into
// from outside.
const cfg_area* area_choice::echo_area(const std::string& tag,
                                       std::span<const std::string> module_keywords) const {
  // A null result sends the message on to the bad area in area_for.
  if (tag.empty()) return nullptr;
  const bool reserved = std::any_of(module_keywords.begin(), module_keywords.end(),
                                    [&](const std::string& k) { return equal_nocase(tag, k); });
  if (reserved) return nullptr;
  const auto found = echo_by_tag_.find(folded(tag));
  return found == echo_by_tag_.end() ? nullptr : found->second;
}

// With several areas of one kind, the first in configuration order wins.
const cfg_area* area_choice::first_area(area_kind kind) const {
  for (const auto& a : cfg_.areas)
    if (a.kind == kind) return &a;
  return nullptr;
}

// Null means there is no place for the message, and only then is `why` set. `m` changes only on
// the way to the bad area.
const cfg_area* area_choice::area_for(imported_message& m,
                                      std::span<const std::string> module_keywords,
                                      std::string& why) const {
  if (!m.echomail) {
    const cfg_area* area = first_area(area_kind::net);
    if (area == nullptr) why = "netmail and no NETAREA";
    return area;
  }
  if (const cfg_area* area = echo_area(m.area_tag, module_keywords)) return area;
  const cfg_area* bad = first_area(area_kind::bad);
  if (bad == nullptr) {
    why = "echomail for the unknown area " + m.area_tag + " and no BADAREA";
    return nullptr;
  }
  // Kept at the front so that the message can be tossed again from the bad area.
  m.ctrl.insert(0, "\x01" + m.area_entry);
  return bad;
}

// The record borrows from `m`: it holds only while `m` lives and its strings stay unchanged, so it
// must be made after area_for, which may insert into m.ctrl.
toss_record module_record(const cfg_area& area, const imported_message& m) {
  toss_record record{};
  record.host_version = host_version;
  // A longer tag is cut to leave one byte, already zero from the initialisation, as the
  // terminator.
  const std::size_t tag_len = std::min(area.tag.size(), sizeof record.area_tag - 1);
  std::memcpy(record.area_tag, area.tag.data(), tag_len);
  record.header = &m.header;
  record.ctrlinfo = m.ctrl.c_str();
  record.text = m.text.c_str();
  return record;
}

}  // namespace tosser
