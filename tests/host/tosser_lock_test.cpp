// One run at a time over a site: a run that finds the site's lock held waits for it, or gives
// up and touches nothing; runs started together take turns, and every message is stored once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tosser_fixture.h"

namespace {

using namespace host_test;

constexpr char site_cfg[] = "NETAREA NETMAIL netmail\nECHOAREA BENCH.01 bench\n";

class TosserLock : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(site() / "inbound");
    write_file(site() / "SQUISH.CFG", site_cfg);
  }
  const fs::path& site() const { return dir_.path(); }
  std::string lock_file() const { return (site() / "SQUISH.CFG.lock").string(); }
  std::string waiting(const char* seconds) const {
    return "Another run holds " + lock_file() + "; waiting up to " + seconds + " for it to end\n";
  }
  testing_support::scratch_dir dir_;
};

// The lock as a run in progress holds it, taken in a process of its own until the returned
// descriptor is closed.
struct lock_holder {
  pid_t pid = -1;
  int release = -1;
  ~lock_holder() { let_go(); }
  void let_go() {
    if (release < 0) return;
    close(release);
    release = -1;
    waitpid(pid, nullptr, 0);
  }
};

void hold_lock(const std::string& path, lock_holder& holder) {
  int taken[2], release[2];
  ASSERT_EQ(pipe2(taken, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
  holder.pid = fork();
  if (holder.pid == 0) {
    close(release[1]);
    const int fd = open(path.c_str(), O_RDONLY | O_CREAT, 0644);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!write(taken[1], "x", 1);
    char c;
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  close(taken[1]);
  close(release[0]);
  holder.release = release[1];
  char c = 0;
  EXPECT_EQ(read(taken[0], &c, 1), 1) << "the lock was not taken";
  close(taken[0]);
}

TEST_F(TosserLock, RunThatFindsTheSiteBusyGivesUpAndTouchesNothing) {
  make_packet(site() / "inbound", "00000001.pkt",
              "packet 2 2:240/5 2:240/1\nmessage\nsubject n1\ntext\nHello\n.\n");
  const std::string packet = read_file(site() / "inbound" / "00000001.pkt");
  // A run would remove this progress file, whose packet is gone.
  write_file(site() / "inbound" / "gone.pkt.progress", "orphan");
  lock_holder holder;
  hold_lock(lock_file(), holder);
  const std::string log = (site() / "probe.log").string();

  struct row {
    const char* wait;
    std::string out, err;
  };
  const row rows[] = {
      {"0", "",
       "tosser: another run holds " + lock_file() +
           "; gave up after 0 seconds; nothing was tossed\n"},
      {"1", waiting("1 second"),
       "tosser: another run holds " + lock_file() +
           "; gave up after 1 second; nothing was tossed\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.wait);
    const auto began = std::chrono::steady_clock::now();
    const run_result got =
        run_in(site(), bin("tosser"),
               {"-c", "SQUISH.CFG", "-w", r.wait, "-f", lib("libtosser_probe.so"), "inbound"},
               {"PROBE_LOG=" + log});
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(got.status, 75);
    EXPECT_EQ(got.out, r.out);
    EXPECT_EQ(got.err, r.err);
    EXPECT_GE(took, std::stod(r.wait));
    EXPECT_FALSE(fs::exists(log)) << "a module was loaded";
    std::vector<std::string> inbound;
    for (const auto& e : fs::directory_iterator(site() / "inbound"))
      inbound.push_back(e.path().filename().string());
    std::sort(inbound.begin(), inbound.end());
    EXPECT_EQ(inbound, (std::vector<std::string>{"00000001.pkt", "gone.pkt.progress"}));
    EXPECT_EQ(read_file(site() / "inbound" / "00000001.pkt"), packet);
    EXPECT_FALSE(fs::exists(site() / "netmail.sqd"));
  }
}

TEST_F(TosserLock, WaitingRunTossesOnceTheOtherRunHasEnded) {
  make_packet(site() / "inbound", "00000001.pkt",
              "packet 2 2:240/5 2:240/1\nmessage\nsubject n1\ntext\nHello\n.\n");
  lock_holder holder;
  hold_lock(lock_file(), holder);
  const started_run waiter =
      start_in(site(), bin("tosser"), {"-c", "SQUISH.CFG", "-w", "60", "inbound"});
  // Long enough for the run to find the lock taken; not a condition of the outcome.
  usleep(300 * 1000);
  EXPECT_TRUE(fs::exists(site() / "inbound" / "00000001.pkt"));
  holder.let_go();
  const run_result r = finish(waiter);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.substr(0, waiting("60 seconds").size()), waiting("60 seconds"));
  EXPECT_EQ(subjects(read_area(site() / "netmail")), "n1;");
  EXPECT_TRUE(fs::is_empty(site() / "inbound"));
}

// Two runs started together, over one inbound and over two: the one that comes second waits
// (each message takes the probe module a while, so the first run lasts), and every message
// arrives once per inbound that held it.
TEST_F(TosserLock, RunsStartedTogetherStoreEveryMessageOnce) {
  constexpr int messages = 400;
  struct row {
    const char* name;
    std::vector<std::string> inbounds;  // of the first and the second run
  };
  const row rows[] = {
      {"one inbound", {"inbound", "inbound"}},
      {"two inbounds", {"inbound", "inbound2"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove_all(site());
    fs::create_directory(site());
    write_file(site() / "SQUISH.CFG", site_cfg);
    std::map<std::string, int> want;  // subject -> times it must arrive
    for (const auto& inbound : std::set<std::string>(r.inbounds.begin(), r.inbounds.end())) {
      fs::create_directory(site() / inbound);
      const run_result made = run_in(site(), bin("pktgen"),
                                     {inbound, std::to_string(messages), "--areas", "1",
                                      "--per-packet", "25", "--text", "200"});
      ASSERT_EQ(made.status, 0) << made.err;
      for (int i = 0; i < messages; ++i) ++want["Bench message " + std::to_string(i) + " "];
    }
    std::vector<started_run> runs;
    for (std::size_t k = 0; k < r.inbounds.size(); ++k) {
      runs.push_back(start_in(site(), bin("tosser"),
                              {"-c", "SQUISH.CFG", "-f", lib("libtosser_probe.so"), r.inbounds[k]},
                              {"PROBE_PAUSE_MS=2"}, std::to_string(k)));
    }
    int waited = 0;
    for (const auto& run : runs) {
      const run_result got = finish(run);
      EXPECT_EQ(got.status, 0) << got.out << got.err;
      if (got.out.find("waiting up to") != std::string::npos) ++waited;
    }
    EXPECT_EQ(waited, 1) << "the runs did not overlap: the test proves nothing";

    std::map<std::string, int> got;
    for (const char* area : {"netmail", "bench"}) {
      for (const auto& m : read_area(site() / area)) {
        const std::string subject = m.header.subj;
        ++got[subject.substr(0, subject.find("topic"))];
      }
    }
    EXPECT_EQ(got, want);
    for (const auto& inbound : r.inbounds) EXPECT_TRUE(fs::is_empty(site() / inbound)) << inbound;
  }
}

}  // namespace
