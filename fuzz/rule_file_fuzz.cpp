// KELVOR.CFG against a fixed area table: the example site's areas, tags that begin other tags
// (FIDO, FIDONET, FIDO.GER, FIDO.TEST) and a staging area; a file that reads without error then
// goes through what the configuration does next: the rule order, the rules' matching aids and
// the candidate index, looked up for every tag; and a few messages in every area are decided with
// the index and the prefilter and by the plain walk through every rule, which must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/candidates.h"
#include "config/config.h"
#include "config/prefilter.h"
#include "config/rule_file.h"
#include "config/rule_list.h"
#include "config/rule_matching.h"
#include "fuzz_files.h"
#include "toss/decide.h"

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
  kelvor::prepare_rule_matching(cfg);
  kelvor::index_rule_candidates(cfg);
  kelvor::build_rule_prefilter(cfg);
  struct sample {
    const char* from;
    const char* to;
    const char* subj;
    const char* ctrl;
    net_addr orig;
  };
  const sample samples[] = {
      {"Joe Sysop", "All", "for sale", "\x01MSGID: 2:240/5 1a2b\x01PID: x", {2, 240, 5, 0}},
      {"Load Generator",
       "Sysop",
       "Re: test",
       "\x01msgid: 1:1/1.2 0\x01MSGID: 2:5020/1 9",
       {1, 1, 1, 2}},
      {"", "", "", "", {0, 0, 0, 0}},
  };
  for (const kelvor::areanmes_struct& a : cfg.area_table) {
    (void)kelvor::rule_candidates(cfg, a.tag);
    for (const sample& s : samples) {
      msg_header header{};
      std::strncpy(header.from, s.from, sizeof header.from - 1);
      std::strncpy(header.to, s.to, sizeof header.to - 1);
      std::strncpy(header.subj, s.subj, sizeof header.subj - 1);
      header.orig = s.orig;
      toss_record record{};
      std::strncpy(record.area_tag, a.tag.c_str(), sizeof record.area_tag - 1);
      record.header = &header;
      record.ctrlinfo = s.ctrl;
      record.text = "the big offer, money fast\r";
      std::vector<kelvor::tried_rule> trail;
      const kelvor::decision fast = kelvor::decide(cfg, kelvor::tossed_message(record));
      const kelvor::decision plain = kelvor::decide(cfg, kelvor::tossed_message(record), &trail);
      if (fast.rule != plain.rule || fast.origin != plain.origin) std::abort();
    }
  }
  return 0;
}
