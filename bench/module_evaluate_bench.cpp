// Rule evaluation per tossed message, without the message base: 50 COPY rules on every echo
// area whose subject patterns occur in no message, the case of the toss benchmark's run (b).
// What one message costs here is what the module adds to the host's toss of that message.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "config/candidates.h"
#include "config/config.h"
#include "config/prefilter.h"
#include "config/rule_matching.h"
#include "host/evaluate.h"
#include "host/run_state.h"
#include "text/match.h"

namespace {

// `areas` echo areas and `rules` COPY rules watching all of them, each given its filter by
// `filter` (the rule and its number, from 1); then the indexes the configuration builds.
void configure(int areas, int rules, const std::function<void(kelvor::kstruct&, int)>& filter) {
  kelvor::configuration& cfg = kelvor::config();
  cfg = kelvor::configuration{};
  cfg.staging_path = "unused";
  for (int a = 1; a <= areas; ++a) {
    cfg.area_table.push_front(
        {"BENCH." + std::to_string(a), "msg/bench" + std::to_string(a), kelvor::ECHOAREA});
  }
  for (int r = 1; r <= rules; ++r) {
    kelvor::kstruct& rule = cfg.rule_list.emplace_front();
    rule.action = kelvor::action_copy;
    filter(rule, r);
    rule.newarea_tag = "SYSOP";
    rule.newarea_path = "msg/sysop";
    for (const kelvor::areanmes_struct& area : cfg.area_table)
      rule.area_to_process.push_front(&area);
  }
  kelvor::prepare_rule_matching(cfg);
  kelvor::index_rule_candidates(cfg);
  kelvor::build_rule_prefilter(cfg);
}

void configure(int areas, int rules) {
  configure(areas, rules, [](kelvor::kstruct& rule, int r) {
    rule.filters = kelvor::filter_subj;
    rule.subj = "no such topic " + std::to_string(r);
  });
}

// The toss benchmark's mix of rules that match nothing, a hub's: 40% BODY with the rule's own
// number, 10% BODY with wildcards, 20% SUBJ, 10% FROM with a name no one has, 10% FROM with the
// name every message carries and an address of its own (searched as a MSGID line), 10% TO.
void configure_mix(int rules) {
  configure(50, rules, [](kelvor::kstruct& rule, int r) {
    char k[16];
    std::snprintf(k, sizeof k, "%04d", r);
    switch (r % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
        rule.filters = kelvor::filter_body;
        rule.body = std::string("for sale ") + k;
        break;
      case 4:
        rule.filters = kelvor::filter_body;
        rule.body = std::string("money*fast?") + k;
        break;
      case 5:
      case 6:
        rule.filters = kelvor::filter_subj;
        rule.subj = std::string("urgent reply ") + k;
        break;
      case 7:
        rule.filters = kelvor::filter_from_name;
        rule.from_name = std::string("Spammer ") + k;
        break;
      case 8:
        rule.filters = kelvor::filter_from_name | kelvor::filter_from_addr;
        rule.from_name = "Load Generator";
        rule.from_addr = "2:999/" + std::to_string(r);
        break;
      default:
        rule.filters = kelvor::filter_to_name;
        rule.to_name = std::string("Nobody ") + k;
        break;
    }
  });
}

// A message as the load generator makes it.
void BM_EvaluateMix(benchmark::State& state) {
  configure_mix(static_cast<int>(state.range(0)));
  kelvor::state() = kelvor::run_state{};
  msg_header header{};
  std::strcpy(header.from, "Load Generator");
  std::strcpy(header.to, "All");
  std::strcpy(header.subj, "Bench message 12345 topic T07");
  const std::string ctrl = "\x01MSGID: 2:5000/1 00003039\x01PID: pktgen 1\x01TZUTC: 0100";
  std::string text = "AREA:BENCH.17\r";
  const std::string line = "This is line of the generated load message number 12345, padding.\r";
  while (text.size() + line.size() < 2048) text += line;
  toss_record record{};
  std::strcpy(record.area_tag, "BENCH.17");
  record.header = &header;
  record.ctrlinfo = ctrl.c_str();
  record.text = text.c_str();
  for (auto _ : state) benchmark::DoNotOptimize(kelvor::evaluate_message(&record));
}
BENCHMARK(BM_EvaluateMix)->Arg(50)->Arg(500)->Arg(5000);

void BM_EvaluateNoMatch(benchmark::State& state) {
  configure(50, static_cast<int>(state.range(0)));
  kelvor::state() = kelvor::run_state{};
  msg_header header{};
  std::strcpy(header.from, "Bench Sender 7");
  std::strcpy(header.to, "All");
  std::strcpy(header.subj, "Bench message 12345 topic T07");
  const std::string ctrl = "\x01MSGID: 2:5000/1 0001e240\x01PID: pktgen";
  const std::string text(2048, 'x');
  toss_record record{};
  std::strcpy(record.area_tag, "BENCH.17");
  record.header = &header;
  record.ctrlinfo = ctrl.c_str();
  record.text = text.c_str();
  for (auto _ : state) benchmark::DoNotOptimize(kelvor::evaluate_message(&record));
}
BENCHMARK(BM_EvaluateNoMatch)->Arg(1)->Arg(50);

void BM_MatchAnywhereSubject(benchmark::State& state) {
  const char* subject = "Bench message 12345 topic T07";
  for (auto _ : state)
    benchmark::DoNotOptimize(kelvor::match_anywhere(subject, "no such topic 17"));
}
BENCHMARK(BM_MatchAnywhereSubject);

void BM_MatchAnywhereText(benchmark::State& state) {
  std::string text;
  while (text.size() < 2048) text += "The quick brown fox jumps over the lazy dog.\r";
  for (auto _ : state) benchmark::DoNotOptimize(kelvor::match_anywhere(text.c_str(), "for sale"));
}
BENCHMARK(BM_MatchAnywhereText);

}  // namespace

BENCHMARK_MAIN();
