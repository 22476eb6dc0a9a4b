// The tool's tests: a scratch copy of the example site with its inbound made from
// examples/inbound, build/bin/kelvor and the tosser run in it, and every file of a folder as
// bytes, so that a test can show that nothing was written.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/tosser_fixture.h"
#include "support/paths.h"

namespace tool_test {

namespace fs = std::filesystem;
using host_test::run_result;

// Every file and folder below `dir`, by relative path: a file's bytes, a folder's mark.
inline std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    files[name] =
        entry.is_directory() ? std::string("(folder)") : testing_support::read_file(entry.path());
  }
  return files;
}

class example_site : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path examples = testing_support::source_dir() / "examples";
    fs::create_directory(site() / "msg");
    fs::create_directory(site() / "inbound");
    for (const char* name : {"SQUISH.CFG", "KELVOR.CFG"}) {
      fs::copy_file(examples / "site" / name, site() / name);
    }
    fs::create_directory_symlink(testing_support::build_dir() / "lib", site() / "lib");
    make_inbound();
  }

  // The packets of examples/inbound, made anew.
  void make_inbound() {
    const fs::path sources = testing_support::source_dir() / "examples" / "inbound";
    for (const auto& entry : fs::directory_iterator(sources)) {
      host_test::make_packet(site() / "inbound", entry.path().stem().string() + ".pkt",
                             testing_support::read_file(entry.path()));
    }
  }

  const fs::path& site() const { return dir_.path(); }

  run_result kelvor(const std::vector<std::string>& args) {
    std::vector<std::string> all{"-c", "SQUISH.CFG"};
    all.insert(all.end(), args.begin(), args.end());
    return host_test::run_in(site(), host_test::bin("kelvor"), all);
  }
  run_result toss() {
    return host_test::run_in(site(), host_test::bin("tosser"), {"-c", "SQUISH.CFG", "inbound"});
  }

  testing_support::scratch_dir dir_;
};

}  // namespace tool_test
