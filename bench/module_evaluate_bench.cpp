// Rule evaluation per tossed message, without the message base: 50 COPY rules on every echo
// area whose subject patterns occur in no message, the case of the toss benchmark's run (b).
// What one message costs here is what the module adds to the host's toss of that message.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "config/config.h"
#include "host/run_state.h"
#include "config/candidates.h"
#include "host/evaluate.h"
#include "text/match.h"

namespace {

void configure(int areas, int rules) {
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
    rule.filters = kelvor::filter_subj;
    rule.subj = "no such topic " + std::to_string(r);
    rule.newarea_tag = "SYSOP";
    rule.newarea_path = "msg/sysop";
    for (const kelvor::areanmes_struct& area : cfg.area_table)
      rule.area_to_process.push_front(&area);
  }
  kelvor::index_rule_candidates(cfg);
}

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
