// The fault campaign: a small but complete toss with routing (two packets, every action, a
// delivery of several copies) is run again and again, each time with one write-like call of the
// tosser process gone wrong: the process ends there (before the call, or after half a write),
// the call fails with EIO, or the disk fills up in the middle of a write. After each, clean
// runs follow until one succeeds, and then every message must be stored exactly once where it
// belongs and every routed copy delivered exactly once (only the one message in flight may have
// arrived twice, with its copy), every area must be sound by an independent check, and the
// staging area and the inbound must be empty. Crashes and I/O errors are also tried on a toss
// that keeps a packet, which goes back under its own name and is claimed again by the next run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/tosser_fixture.h"
#include "support/squish_check.h"

namespace {

using namespace host_test;

constexpr char squish_cfg[] =
    "ADDRESS 2:240/1\n"
    "FEATURE lib/libkelvor32.so\n"
    "NETAREA NETMAIL msg/netmail\n"
    "BADAREA BAD msg/bad\n"
    "ECHOAREA FIDO.TEST msg/fidotest\n"
    "ECHOAREA FIDO.ADS msg/fidoads\n"
    "LOCALAREA SYSOP msg/sysop\n"
    "LOCALAREA SAVED msg/saved\n"
    "LOCALAREA KELVOR msg/kelvor -$\n";

constexpr char kelvor_cfg[] =
    "COPY {\nORGAREA: FIDO\nSUBJ: copy\nNEWAREA: SYSOP\nOPTION: k\n}\n"
    "MOVE {\nORGAREA: FIDO.TEST\nSUBJ: move\nNEWAREA: SAVED\n}\n"
    "KILL {\nORGAREA: FIDO.ADS\nSUBJ: kill\n}\n"
    "READDRESS {\nORGAREA: NETMAIL\nTO: Sysop@2:240/1.7\nNEWTOADDR: 2:240/1.8\n}\n"
    "COPY {\nORGAREA: NETMAIL\nSUBJ: crash\nNEWAREA: SYSOP\nOPTION: c\n}\n";

const char* const areas[] = {"netmail", "bad", "fidotest", "fidoads", "sysop", "saved", "kelvor"};

std::string message(const std::string& subject, const std::string& to, const std::string& area,
                    const std::string& dest = "240/1") {
  return "message\nfrom Joe\nto " + to + "\nsubject " + subject + "\norig 240/5\ndest " + dest +
         "\ntext\n" + (area.empty() ? "" : "AREA:" + area + "\n") +
         (dest.find('.') != std::string::npos ? "^ATOPT " + dest.substr(dest.find('.') + 1) + "\n"
                                              : "") +
         "^AMSGID: 2:240/5 " + std::to_string(subject.size()) + subject.substr(0, 3) +
         "\nText of " + subject + "\n.\n";
}

// Echomail of every kind, and netmail with a readdress and a copy.
std::string echo_packet() {
  std::string s = "packet 2+ 2:240/5 2:240/1\n";
  const char* kinds[] = {"plain", "copy", "move", "plain"};
  for (int i = 0; i < 12; ++i) {
    s += message("e" + std::to_string(i) + " " + kinds[i % 4], "All", "FIDO.TEST");
  }
  for (int i = 0; i < 6; ++i) {
    s += message("a" + std::to_string(i) + (i % 2 == 0 ? " kill" : " copy"), "All", "FIDO.ADS");
  }
  s += message("u0 unknown area", "All", "NOWHERE");
  return s;
}

std::string net_packet() {
  std::string s = "packet 2 2:240/5 2:240/1\n";
  for (int i = 0; i < 8; ++i) {
    const bool readdress = i % 3 == 0;
    s += message("n" + std::to_string(i) + (i % 3 == 1 ? " crash" : " plain"),
                 readdress ? "Sysop" : "Jane", "", readdress ? "240/1.7" : "240/1");
  }
  return s;
}

// What every area holds: a multiset of subject and text per area, and what is wrong.
struct outcome {
  std::map<std::string, std::multiset<std::string>> held;
  std::string unsound;
};

class FaultCampaign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing_support::scratch_dir work;
    make_packet(work.path(), "00000001.pkt", echo_packet());
    make_packet(work.path(), "00000002.pkt", net_packet());
    packets_ = new std::map<std::string, std::string>{
        {"00000001.pkt", read_file(work.path() / "00000001.pkt")},
        {"00000002.pkt", read_file(work.path() / "00000002.pkt")}};
  }
  static void TearDownTestSuite() {
    delete packets_;
    packets_ = nullptr;
  }

  // A fresh site with both packets in its inbound. With `bad_blocked`, the bad area cannot be
  // opened (a directory stands where its data file belongs), so the echomail packet, whose
  // message for an unknown area goes there, is kept until unblock() is called.
  void fresh_site(bool with_module = true, bool bad_blocked = false) {
    site_ = std::make_unique<testing_support::scratch_dir>();
    std::string cfg = squish_cfg;
    if (!with_module)
      cfg.erase(cfg.find("FEATURE"), cfg.find('\n', cfg.find("FEATURE")) + 1 - cfg.find("FEATURE"));
    write_file(site() / "SQUISH.CFG", cfg);
    write_file(site() / "KELVOR.CFG", kelvor_cfg);
    fs::create_directory(site() / "msg");
    fs::create_directory(site() / "inbound");
    fs::create_directory_symlink(testing_support::build_dir() / "lib", site() / "lib");
    for (const auto& [name, bytes] : *packets_) write_file(site() / "inbound" / name, bytes);
    if (bad_blocked) fs::create_directory(site() / "msg" / "bad.sqd");
  }
  void unblock() { fs::remove(site() / "msg" / "bad.sqd"); }

  const fs::path& site() const { return site_->path(); }

  run_result toss(const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = env;
    const char* asan = std::getenv("ASAN_OPTIONS");
    all.push_back("LD_PRELOAD=" + lib("libfault_shim.so").string());
    // A sanitizer runtime would otherwise insist on being loaded first.
    all.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                  ":verify_asan_link_order=0");
    return run_in(site(), bin("tosser"), {"-c", "SQUISH.CFG", "inbound"}, all);
  }

  outcome look() const {
    outcome o;
    for (const char* name : areas) {
      const std::string base = (site() / "msg" / name).string();
      if (std::string e = testing_support::check_squish_area(base); !e.empty()) {
        o.unsound += std::string(name) + ": " + e + "; ";
        continue;
      }
      for (const auto& m : testing_support::read_squish_area(base)) {
        o.held[name].insert(m.subj + "|" + m.text);
      }
    }
    for (const auto& entry : fs::directory_iterator(site() / "inbound")) {
      o.unsound += "left in the inbound: " + entry.path().filename().string() + "; ";
    }
    return o;
  }

  // Empty when `got` is `want` but for the message in flight, which may have arrived twice
  // (with its copy).
  static std::string compare(const outcome& got, const outcome& want) {
    std::string problems = got.unsound;
    std::set<std::string> twice;  // subjects that arrived more than once
    for (const char* name : areas) {
      const auto g = got.held.count(name) ? got.held.at(name) : std::multiset<std::string>{};
      const auto w = want.held.count(name) ? want.held.at(name) : std::multiset<std::string>{};
      for (const auto& key : w) {
        if (g.count(key) < w.count(key))
          problems += std::string("lost in ") + name + ": " + key + "; ";
      }
      for (const auto& key : g) {
        if (g.count(key) > w.count(key)) twice.insert(key.substr(0, key.find('|')));
      }
    }
    if (twice.size() > 1) {
      problems += "more than one message arrived twice:";
      for (const auto& s : twice) problems += " " + s;
    }
    return problems;
  }

  // Runs the campaign for one kind of fault over every write-like call of a clean run, or every
  // FAULT_CAMPAIGN_STRIDE-th one (the sanitizer build, where each run costs far more, takes a
  // sample; the plain build the whole sweep). With `kept`, the faulted run and one clean run
  // after it keep the echomail packet (see fresh_site), which goes back under its own name with
  // its progress file and is claimed again, before the bad area is unblocked.
  void sweep(const std::string& kind, bool kept = false) {
    const char* every = std::getenv("FAULT_CAMPAIGN_STRIDE");
    const int stride = every != nullptr && std::atoi(every) > 0 ? std::atoi(every) : 1;
    fresh_site();
    ASSERT_EQ(toss().status, 0);
    const outcome routed = look();
    ASSERT_EQ(routed.unsound, "");
    fresh_site(true, kept);
    const fs::path tally = site() / ".tally";
    ASSERT_EQ(toss({"FAULT_TALLY=" + tally.string()}).status, kept ? 1 : 0);
    const int calls = std::stoi(read_file(tally));
    ASSERT_GT(calls, 100);

    fresh_site(false);
    ASSERT_EQ(toss().status, 0);
    const outcome unrouted = look();

    for (int n = 1; n <= calls + 1; n += stride) {
      fresh_site(true, kept);
      const run_result faulted = toss({"FAULT_AT=" + std::to_string(n), "FAULT_KIND=" + kind});
      if (kept) {
        (void)toss();
        unblock();
      }
      int status = -1;
      std::string last;
      bool alarmed = false;  // a rerun took the staging area for a damaged one
      for (int rerun = 0; rerun < 3 && status != 0; ++rerun) {
        const run_result r = toss();
        status = r.status;
        last = r.out;
        alarmed = alarmed || r.out.find(" was damaged (") != std::string::npos;
      }
      // The library leaves its areas as before or after a change, whatever the fault: a damage
      // report would be a false alarm that sets the sysop's files aside.
      EXPECT_FALSE(alarmed) << kind << " at call " << n << ": a rerun reported damage:\n" << last;
      const outcome got = look();
      // A run whose module was switched off by the fault (its staging area could not be made
      // ready) tosses as if there were no rules, and says so.
      const bool deactivated = faulted.out.find("W A R N I N G") != std::string::npos;
      const std::string problems = compare(got, deactivated ? unrouted : routed);
      EXPECT_EQ(status, 0) << kind << " at call " << n << ": the reruns did not complete:\n"
                           << last;
      EXPECT_EQ(problems, "") << kind << " at call " << n << "; the faulted run printed:\n"
                              << faulted.out;
      if (!problems.empty() || status != 0) {
        // One case is enough to look into; FAULT_CAMPAIGN_KEEP names a folder to keep it in.
        if (const char* keep = std::getenv("FAULT_CAMPAIGN_KEEP")) {
          const auto how = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
          fs::create_directories(keep);
          fs::copy(site(), fs::path(keep) / "after-reruns", how);
          fresh_site(true, kept);
          (void)toss({"FAULT_AT=" + std::to_string(n), "FAULT_KIND=" + kind});
          fs::copy(site(), fs::path(keep) / "after-fault", how);
        }
        return;
      }
    }
  }

  static std::map<std::string, std::string>* packets_;
  std::unique_ptr<testing_support::scratch_dir> site_;
};

std::map<std::string, std::string>* FaultCampaign::packets_ = nullptr;

// A store that ends the process every time, after the module made the message's copy: the
// later runs only store the message, so once the fault is gone everything is there exactly once,
// the copy too.
TEST_F(FaultCampaign, CrashAtTheSameStoreInEveryRunMakesTheCopyOnce) {
  fresh_site();
  ASSERT_EQ(toss({"FAULT_KIND=none"}).status, 0);
  const outcome want = look();
  ASSERT_EQ(want.unsound, "");

  fresh_site();
  for (int run = 0; run < 3; ++run) {
    const run_result r =
        toss({"FAULT_HOLDING=Text of e1 copy", "FAULT_HOLDING_IN=msg/fidotest.sqd"});
    ASSERT_NE(r.status, 0) << "run " << run << " did not reach the failing store:\n" << r.out;
  }
  ASSERT_EQ(toss().status, 0);
  const outcome got = look();
  EXPECT_EQ(got.unsound, "");
  EXPECT_EQ(got.held, want.held);
}

TEST_F(FaultCampaign, CrashAtEveryWrite) { sweep("crash"); }
TEST_F(FaultCampaign, TornWriteAtEveryWrite) { sweep("torn"); }
TEST_F(FaultCampaign, IoErrorAtEveryWrite) { sweep("eio"); }
TEST_F(FaultCampaign, DiskFullAtEveryWrite) { sweep("full"); }
TEST_F(FaultCampaign, CrashAtEveryWriteOfARunThatKeepsAPacket) { sweep("crash", true); }
TEST_F(FaultCampaign, IoErrorAtEveryWriteOfARunThatKeepsAPacket) { sweep("eio", true); }

}  // namespace
