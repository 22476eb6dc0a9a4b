// KELVOR.CFG against a fixed area table: the example site's areas, tags that begin other tags
// (FIDO, FIDONET, FIDO.GER, FIDO.TEST) and a staging area; a file that reads without error then
// goes through what the configuration does next: the rule order and the candidate index, looked up
// for every tag.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/candidates.h"
#include "config/config.h"
#include "config/prefilter.h"
#include "config/rule_file.h"
#include "config/rule_list.h"
#include "fuzz_files.h"

namespace {

kelvor::configuration area_table() {
  kelvor::configuration cfg;
  const kelvor::areanmes_struct areas[] = {
      {"NETMAIL", "msg/netmail", kelvor::NETAREA},
      {"NET2", "msg/net2", kelvor::NETAREA},
      {"BAD_MSGS", "msg/bad", kelvor::BADAREA},
      {"DUPES", "msg/dupes", kelvor::DUPEAREA},
      {"FIDO", "msg/fido", kelvor::ECHOAREA},
      {"FIDONET", "msg/fidonet", kelvor::ECHOAREA},
      {"FIDO.GER", "msg/fidoger", kelvor::ECHOAREA},
      {"FIDO.TEST", "msg/fido_test", kelvor::ECHOAREA},
      {"FIDO.ADS", "msg/fido_ads", kelvor::ECHOAREA},
      {"LOCAL.CHAT", "msg/local_chat", kelvor::ECHOAREA},
      {"OTHER", "msg/other", kelvor::ECHOAREA},
      {"SYSOP", "msg/sysop", kelvor::LOCALAREA},
  };
  // Newest line first, as read_area_table builds it.
  for (const kelvor::areanmes_struct& a : areas) cfg.area_table.push_front(a);
  cfg.staging_path = "msg/kelvor";
  return cfg;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::scratch_path("KELVOR.CFG");
  fuzz::write_file(path, data, size);

  kelvor::configuration cfg = area_table();
  if (kelvor::read_rule_file(path, cfg) != 0) return 0;
  kelvor::sort_rules(cfg);
  kelvor::index_rule_candidates(cfg);
  kelvor::build_rule_prefilter(cfg);
  for (const kelvor::areanmes_struct& a : cfg.area_table) {
    (void)kelvor::rule_candidates(cfg, a.tag);
  }
  return 0;
}
