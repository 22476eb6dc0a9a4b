// A configuration test: a scratch directory for SQUISH.CFG and KELVOR.CFG with SQUISH naming it,
// a fresh run state and configuration, the in-memory message base in place of libmsgapi32, and
// read_config with everything it printed. Renderings of the area table and the rules make whole
// results comparable as one string.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "config/config.h"
#include "config/read_config.h"
#include "host/run_state.h"
#include "msgbase/msgbase.h"
#include "msgbase/side_files.h"
#include "support/fake_msgbase.h"
#include "support/paths.h"

namespace testing_support {

inline const char* const sample_squish_cfg =
    "; areas of the test system\n"
    "NETAREA NETMAIL d:\\msg\\netmail\n"
    "ECHOAREA FIDO d:\\msg\\fido -$\n"
    "ECHOAREA FIDONET d:\\msg\\fidonet -$\n"
    "ECHOAREA FIDO.GER d:\\msg\\fidoger -$\n"
    "ECHOAREA OTHER d:\\msg\\other -$\n"
    "NETAREA NET2 d:\\msg\\net2\n"
    "BADAREA BAD d:\\msg\\bad\n"
    "LOCALAREA KELVOR d:\\msg\\kelvor -$\n";

inline std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// "TAG path type; ..." from the front of the table.
inline std::string render_areas(const kelvor::configuration& cfg) {
  std::string out;
  for (const kelvor::areanmes_struct& a : cfg.area_table) {
    out += a.tag + " " + a.path + " " + std::to_string(a.type) + "; ";
  }
  return out + "staging " + cfg.staging_path.value_or("(none)");
}

// One rule: the action, the non-zero bit sets, the strings given, and the origins in list order.
inline std::string render_rule(const kelvor::kstruct& r) {
  std::string out = "action " + hex(r.action) + " filters " + hex(r.filters);
  const auto bits = [&](const char* name, std::uint32_t v) {
    if (v != 0) out += std::string(" ") + name + " " + hex(v);
  };
  const auto text = [&](const char* name, const std::optional<std::string>& v) {
    if (v) out += std::string(" ") + name + " '" + *v + "'";
  };
  bits("options", r.options);
  bits("attrib", r.attrib);
  bits("newattrib", r.newattrib);
  text("newarea_tag", r.newarea_tag);
  text("newarea_path", r.newarea_path);
  text("from_name", r.from_name);
  text("from_addr", r.from_addr);
  text("to_name", r.to_name);
  text("to_addr", r.to_addr);
  text("subj", r.subj);
  text("body", r.body);
  text("newtoaddr", r.newtoaddr);
  out += " origins";
  for (const kelvor::areanmes_struct* a : r.area_to_process) out += " " + a->tag;
  return out;
}

class config_test : public ::testing::Test {
 protected:
  void SetUp() override {
    kelvor::state() = kelvor::run_state{};
    kelvor::config() = kelvor::configuration{};
    kelvor::msgbase::set_area_open(&fake_msgbase::area_open);
    kelvor::msgbase::set_side_files(&base->files());
    setenv("SQUISH", (dir / "SQUISH.CFG").c_str(), 1);
    // The areas are in memory, but the lock and the files beside the staging area are real:
    // they land in the scratch directory.
    home = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }

  void TearDown() override {
    std::filesystem::current_path(home);
    unsetenv("SQUISH");
    kelvor::msgbase::set_area_open(nullptr);
    kelvor::msgbase::set_side_files(nullptr);
    kelvor::config() = kelvor::configuration{};
  }

  void write(const std::string& name, const std::string& content) {
    std::ofstream(dir / name, std::ios::binary) << content;
  }

  // read_config's result and everything it printed.
  std::pair<int, std::string> read_config() {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    const int result = kelvor::read_config();
    std::fflush(stdout);
    return {result, ::testing::internal::GetCapturedStdout()};
  }

  // A new, empty message base in place of the current one.
  fake_msgbase& fresh_msgbase() {
    kelvor::msgbase::set_side_files(nullptr);
    base.reset();
    base = std::make_unique<fake_msgbase>();
    kelvor::msgbase::set_side_files(&base->files());
    return *base;
  }

  scratch_dir dir;
  std::filesystem::path home;
  std::unique_ptr<fake_msgbase> base = std::make_unique<fake_msgbase>();
};

}  // namespace testing_support
