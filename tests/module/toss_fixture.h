// A module test with a fresh run: run state and configuration reset, the in-memory message base
// installed in place of libmsgapi32, the clock fixed on an ordinary day, and helpers to declare
// areas and rules and to toss messages through evaluate_message.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "config/config.h"
#include "host/evaluate.h"
#include "host/finish.h"
#include "host/run_state.h"
#include "msgbase/msgbase.h"
#include "msgbase/side_files.h"
#include "support/fake_msgbase.h"
#include "term/clock.h"

namespace testing_support {

// 2024-03-05 12:00:00 UTC.
inline constexpr std::time_t ordinary_day = 1709640000;

inline std::time_t fixed_clock_value = ordinary_day;
inline std::time_t fixed_clock() { return fixed_clock_value; }

// Everything that the callable prints to standard output.
inline std::string output_of(const std::function<void()>& f) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

inline void set_text(char* field, std::size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

// A message as the host hands it to FEATURETOSSMSG.
struct tossed {
  msg_header header{};
  std::string ctrl;
  std::string text = "Hello\r";
  toss_record record{};

  tossed(const std::string& area_tag, const std::string& from, const std::string& to,
         const std::string& subj) {
    set_text(header.from, sizeof header.from, from);
    set_text(header.to, sizeof header.to, to);
    set_text(header.subj, sizeof header.subj, subj);
    set_text(record.area_tag, sizeof record.area_tag, area_tag);
  }
  tossed(const tossed&) = delete;
  tossed& operator=(const tossed&) = delete;

  // The packed field, read by value.
  std::int32_t taken() const { return record.taken; }

  toss_record* get() {
    record.header = &header;
    record.ctrlinfo = ctrl.c_str();
    record.text = text.c_str();
    return &record;
  }
};

inline net_addr addr(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                     std::uint16_t point = 0) {
  return net_addr{zone, net, node, point};
}

inline std::string address_string(const net_addr& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." +
         std::to_string(a.point);
}

class module_test : public ::testing::Test {
 protected:
  static constexpr const char* staging = "msg/kelvor";

  void SetUp() override {
    kelvor::state() = kelvor::run_state{};
    kelvor::state().config_pending = 0;
    kelvor::state().notice_buffer = std::make_unique<char[]>(kelvor::notice_buffer_size);
    kelvor::config() = kelvor::configuration{};
    kelvor::config().staging_path = staging;
    fake.add_area(staging);
    kelvor::msgbase::set_area_open(&fake_msgbase::area_open);
    kelvor::msgbase::set_side_files(&fake.files());
    fixed_clock_value = ordinary_day;
    kelvor::set_time_source(&fixed_clock);
  }

  void TearDown() override {
    kelvor::msgbase::set_area_open(nullptr);
    kelvor::msgbase::set_side_files(nullptr);
    kelvor::set_time_source(nullptr);
    kelvor::config() = kelvor::configuration{};
    kelvor::state() = kelvor::run_state{};
  }

  // An area line of SQUISH.CFG; later calls stand later in the file (front of the table).
  const kelvor::areanmes_struct* area(const std::string& tag, const std::string& path,
                                      std::int32_t type, bool exists = true) {
    kelvor::config().area_table.push_front(kelvor::areanmes_struct{tag, path, type});
    if (exists) fake.add_area(path);
    return &kelvor::config().area_table.front();
  }

  // A rule, tried after the rules made before it.
  kelvor::kstruct& rule(std::uint32_t action, const kelvor::areanmes_struct* origin) {
    auto& rules = kelvor::config().rule_list;
    auto last = rules.before_begin();
    for (auto it = rules.begin(); it != rules.end(); ++it) last = it;
    kelvor::kstruct& r = *rules.emplace_after(last);
    r.action = action;
    r.area_to_process.push_front(origin);
    return r;
  }

  static void destination(kelvor::kstruct& r, const kelvor::areanmes_struct* area) {
    r.newarea_tag = area->tag;
    r.newarea_path = area->path;
  }

  // Stages a message as the staging writer would, for the flush to find.
  void staged(const std::string& path, const std::string& text, const std::string& ctrl_rest,
              std::uint32_t attr = 0) {
    fake_message m;
    m.header.attr = attr;
    set_text(m.header.subj, sizeof m.header.subj, "staged " + path);
    m.text = text;
    m.ctrl = "\x01ORGAREA: " + path + " " + ctrl_rest;
    fake.add_message(staging, m);
  }

  std::int32_t finish(std::string& out) {
    std::int32_t result = -1;
    out = output_of([&] { result = kelvor::finish_active_run(); });
    return result;
  }

  fake_msgbase fake;
};

}  // namespace testing_support
