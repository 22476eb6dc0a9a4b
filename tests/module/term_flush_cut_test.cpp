// The flush cut short at every call it makes into the message base (the delivery marks
// included), by a failure or by a crash (that call and every later one fail, then the handles are
// forgotten), followed by a clean run: every copy arrives exactly once, but for at most the one
// in flight; a copy that names no area goes to the bad-messages area or stays staged alone. The
// clean run either reads the configuration first, as the next toss does, or only
// flushes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "staging/staging_area.h"
#include "toss_fixture.h"

namespace testing_support {
namespace {

constexpr const char* staging = "msg/kelvor";

enum class cut_by { failure, crash };

struct scenario {
  cut_by how;
  bool bad_area;   // the copy for a vanished area goes there; without one it stays staged
  bool configure;  // the clean run reads the configuration before it flushes
};

class TermFlushCut : public ::testing::TestWithParam<std::tuple<cut_by, bool, bool>> {
 protected:
  void SetUp() override {
    kelvor::set_time_source(&fixed_clock);
    const auto [how, bad_area, configure] = GetParam();
    s = {how, bad_area, configure};
  }

  void TearDown() override {
    kelvor::msgbase::set_area_open(nullptr);
    kelvor::msgbase::set_side_files(nullptr);
    kelvor::set_time_source(nullptr);
    kelvor::config() = kelvor::configuration{};
    kelvor::state() = kelvor::run_state{};
    fake.reset();
  }

  // Five staged copies for three areas and one that SQUISH.CFG no longer has.
  fake_msgbase& fresh_site() {
    kelvor::state() = kelvor::run_state{};
    kelvor::config() = kelvor::configuration{};
    fake.reset();
    fake = std::make_unique<fake_msgbase>();
    kelvor::msgbase::set_area_open(&fake_msgbase::area_open);
    kelvor::msgbase::set_side_files(&fake->files());
    kelvor::configuration& cfg = kelvor::config();
    cfg.staging_path = staging;
    cfg.area_table.push_front({"ONE", "msg/one", kelvor::ECHOAREA});
    cfg.area_table.push_front({"TWO", "msg/two", kelvor::ECHOAREA});
    cfg.area_table.push_front({"THREE", "msg/three", kelvor::LOCALAREA});
    if (s.bad_area) cfg.area_table.push_front({"BAD", "msg/bad", kelvor::BADAREA});
    fake->add_area(staging);
    for (const auto& [text, path] : copies) {
      fake_message m;
      m.text = text;
      m.ctrl = "\x01ORGAREA: " + path + " \x01PID: x";
      fake->add_message(staging, m);
    }
    return *fake;
  }

  std::int32_t run(bool configure) {
    std::int32_t result = -1;
    (void)output_of([&] {
      if (configure && kelvor::prepare_staging_area(kelvor::config()) != 0) return;
      kelvor::state().notice_buffer = std::make_unique<char[]>(kelvor::notice_buffer_size);
      result = kelvor::finish_active_run();
    });
    return result;
  }

  // Empty when every copy arrived once (one of them perhaps twice) and nothing else is left.
  std::string check() const {
    std::string problems;
    std::map<std::string, int> arrived;
    for (const char* path : {"msg/one", "msg/two", "msg/three", "msg/bad"}) {
      for (const fake_message& m : fake->messages(path))
        ++arrived[std::string(path) + ":" + m.text];
    }
    std::map<std::string, int> want = {
        {"msg/one:A", 1}, {"msg/two:B", 1}, {"msg/one:C", 1}, {"msg/three:E", 1}};
    if (s.bad_area) want["msg/bad:D"] = 1;
    int twice = 0;
    for (const auto& [key, n] : arrived) {
      const int expected = want.count(key) != 0 ? want[key] : 0;
      if (n < expected) problems += "lost " + key + "; ";
      if (n == expected + 1) ++twice;
      if (n > expected + 1 || expected == 0) problems += "too many " + key + "; ";
    }
    for (const auto& [key, n] : want) {
      if (arrived.count(key) == 0) problems += "lost " + key + "; ";
    }
    if (twice > 1) problems += "more than one copy arrived twice; ";
    const auto& left = fake->messages(staging);
    if (s.bad_area ? !left.empty() : left.size() != 1 || left[0].text != "D") {
      problems += "staging area holds " + std::to_string(left.size()) + " messages; ";
    }
    return problems;
  }

  // After the cut, the next run finds what the cut left, with no handle of the run cut short.
  void cut_and_rerun(const std::string& cut) {
    (void)run(false);
    fake->restart();
    EXPECT_EQ(run(s.configure), 0) << cut;
    EXPECT_EQ(check(), "") << cut;
    EXPECT_EQ(fake->open_areas(), 0u) << cut;
  }

  const std::vector<std::pair<std::string, std::string>> copies = {
      {"A", "MSG/ONE"}, {"B", "MSG/TWO"}, {"C", "MSG/ONE"}, {"D", "MSG/GONE"}, {"E", "MSG/THREE"}};
  scenario s{};
  std::unique_ptr<fake_msgbase> fake;
};

TEST_P(TermFlushCut, EveryCopyArrivesOnceAfterACutAnywhere) {
  fresh_site();
  ASSERT_EQ(run(false), 0);
  ASSERT_EQ(check(), "");
  const fake_msgbase& clean = *fake;
  std::array<int, fake_op_count> calls{};
  for (std::size_t op = 0; op < fake_op_count; ++op) calls[op] = clean.calls(fake_op(op));
  const int all_calls = clean.calls();

  if (s.how == cut_by::crash) {
    for (int n = 1; n <= all_calls; ++n) {
      fresh_site().crash_at(n);
      cut_and_rerun("crash at call " + std::to_string(n));
    }
    return;
  }
  for (std::size_t op = 0; op < fake_op_count; ++op) {
    for (int nth = 1; nth <= calls[op]; ++nth) {
      fresh_site().fail_call(fake_op(op), nth);
      cut_and_rerun("operation " + std::to_string(op) + " fails at call " + std::to_string(nth));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllWays, TermFlushCut,
                         testing::Combine(testing::Values(cut_by::failure, cut_by::crash),
                                          testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<TermFlushCut::ParamType>& info) {
                           return std::string(std::get<0>(info.param) == cut_by::crash
                                                  ? "Crash"
                                                  : "Failure") +
                                  (std::get<1>(info.param) ? "WithBadArea" : "KeepingACopy") +
                                  (std::get<2>(info.param) ? "ThenConfigured" : "ThenFlushedOnly");
                         });

}  // namespace
}  // namespace testing_support
