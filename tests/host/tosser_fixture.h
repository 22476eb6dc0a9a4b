// End-to-end helpers for the host tests: a scratch site, packets made with pktmake from
// readable sources, the tosser run as a subprocess in that site, and areas read back through
// the message-base library. Every helper fails the test (ADD_FAILURE) rather than throwing.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "binary_interface.h"
#include "support/files.h"
#include "support/paths.h"

namespace host_test {

namespace fs = std::filesystem;

struct run_result {
  int status = -1;
  std::string out, err;
};

struct stored_message {
  msg_header header{};
  std::string ctrl, text;
};

using testing_support::read_file;
using testing_support::write_file;

// A run that has not ended by then is stopped and fails the test: a program that hangs (on a
// FIFO, say) must not hold the whole test run.
inline constexpr unsigned run_guard_seconds = 120;

// A program started in the background by start_in(), collected by finish().
struct started_run {
  pid_t pid = -1;
  fs::path program, out_path, err_path;
};

// Starts `program` with `args` in `dir`; `env` entries (NAME=VALUE) are added to the
// environment. Its output goes to files in `dir` named after `tag`, so that runs started side
// by side keep theirs apart.
inline started_run start_in(const fs::path& dir, const fs::path& program,
                            const std::vector<std::string>& args,
                            const std::vector<std::string>& env = {}, const std::string& tag = "") {
  started_run run{-1, program, dir / (".stdout" + tag), dir / (".stderr" + tag)};
  run.pid = fork();
  if (run.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int out = open(run.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(run.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    unsetenv("SQUISH");
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    alarm(run_guard_seconds);  // stays pending across execv
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return run;
}

inline run_result finish(const started_run& run) {
  run_result r;
  int status = 0;
  if (run.pid < 0 || waitpid(run.pid, &status, 0) != run.pid || !WIFEXITED(status)) {
    ADD_FAILURE() << run.program << " did not run to its end";
    return r;
  }
  r.status = WEXITSTATUS(status);
  r.out = read_file(run.out_path);
  r.err = read_file(run.err_path);
  fs::remove(run.out_path);
  fs::remove(run.err_path);
  return r;
}

// Runs `program` with `args` in `dir` to its end; `env` as for start_in().
inline run_result run_in(const fs::path& dir, const fs::path& program,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}) {
  return finish(start_in(dir, program, args, env));
}

inline fs::path bin(const char* name) { return testing_support::build_dir() / "bin" / name; }
inline fs::path lib(const char* name) { return testing_support::build_dir() / "lib" / name; }

// Writes the readable source and turns it into `dir/name` with pktmake.
inline void make_packet(const fs::path& dir, const std::string& name, const std::string& source) {
  const fs::path src = dir / (name + ".src");
  write_file(src, source);
  const run_result r = run_in(dir, bin("pktmake"), {src.string(), (dir / name).string()});
  EXPECT_EQ(r.status, 0) << r.err;
  fs::remove(src);
}

// Every message of a Squish area, in order; empty when the area cannot be opened.
inline std::vector<stored_message> read_area(const fs::path& base) {
  std::vector<stored_message> out;
  auto* area = static_cast<area_handle*>(area_open(base.c_str(), AREA_MODE_OPEN, AREA_TYPE_SQUISH));
  if (area == nullptr) return out;
  const msg_functions* fn = area->functions;
  for (std::int32_t n = 1; n <= area->msg_count; ++n) {
    void* msg = fn->msg_open(area, MSG_MODE_READ, n);
    if (msg == nullptr) {
      ADD_FAILURE() << "message " << n << " of " << base << " cannot be opened";
      break;
    }
    const std::int32_t text_len = fn->msg_text_len(msg), ctrl_len = fn->msg_ctrl_len(msg);
    stored_message m;
    std::string text(static_cast<std::size_t>(text_len), '\0');
    std::string ctrl(static_cast<std::size_t>(ctrl_len), '\0');
    EXPECT_NE(fn->msg_read(msg, &m.header, 0, text_len, text.data(), ctrl_len, ctrl.data()), -1);
    m.text = text.substr(0, text.find('\0'));
    m.ctrl = ctrl.substr(0, ctrl.find('\0'));
    out.push_back(m);
    (void)fn->msg_close(msg);
  }
  (void)fn->area_close(area);
  return out;
}

inline std::string subjects(const std::vector<stored_message>& messages) {
  std::string out;
  for (const auto& m : messages) out += std::string(m.header.subj) + ";";
  return out;
}

}  // namespace host_test
