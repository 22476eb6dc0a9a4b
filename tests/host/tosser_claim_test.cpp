// Claimed packets and their progress files, end to end: a packet renamed onto the name of the
// one being read, claims that a run left behind, a file under two names, progress files of
// another packet or damaged, and progress files that cannot be removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tosser_fixture.h"

namespace {

using namespace host_test;

// Echomail for FIDO.TEST with the given subjects and the same short text each.
std::string echo_packet(const std::vector<std::string>& subjects) {
  std::string s = "packet 2+ 2:240/5 2:240/1\n";
  for (const auto& subject : subjects)
    s += "message\nfrom Joe\nto All\nsubject " + subject + "\ntext\nAREA:FIDO.TEST\nHello\n.\n";
  return s;
}

bool has_line(const std::string& out, const std::string& line) {
  return out.find(line + "\n") != std::string::npos;
}

class TosserClaim : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(site() / "inbound");
    write_file(site() / "SQUISH.CFG", "NETAREA NETMAIL netmail\nECHOAREA FIDO.TEST fidotest\n");
  }
  const fs::path& site() const { return dir_.path(); }
  fs::path inbound(const std::string& name = "") const { return site() / "inbound" / name; }
  // An empty inbound and no echomail stored yet, for the next row of a table.
  void start_over() const {
    fs::remove_all(inbound());
    fs::create_directory(inbound());
    fs::remove(site() / "fidotest.sqd");
    fs::remove(site() / "fidotest.sqi");
  }

  // A run with the probe module; `env` adds to its settings.
  run_result toss(const std::string& input, std::vector<std::string> env = {}) {
    env.push_back("PROBE_LOG=" + (site() / "probe.log").string());
    return run_in(site(), bin("tosser"),
                  {"-c", "SQUISH.CFG", "-f", lib("libtosser_probe.so").string(), input}, env);
  }
  std::string stored() const { return subjects(read_area(site() / "fidotest")); }
  std::vector<std::string> left() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(inbound()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::scratch_dir dir_;
};

// A mailer renames a new packet onto 00000001.pkt while the old one of that name is read: the new
// one is neither read in its place nor deleted with it. When the old one is kept, it stays
// claimed, and the next run tosses it first.
TEST_F(TosserClaim, PacketArrivingUnderTheNameBeingReadIsTossedByTheNextRun) {
  struct row {
    const char* name;
    std::vector<std::string> old_subjects;
    std::vector<std::string> left_after_first;
    std::string stored_after_first, stored_after_second;
  };
  const row rows[] = {
      {"the old packet is done", {"a1", "a2"}, {"00000001.pkt"}, "a1;a2;", "a1;a2;b1;"},
      {"the old packet is kept",
       {"a1", "a2 fail me"},
       {"00000001.pkt", "00000001.pkt.claimed", "00000001.pkt.claimed.progress"},
       "a1;",
       "a1;a2 fail me;b1;"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    start_over();
    make_packet(inbound(), "00000001.pkt", echo_packet(r.old_subjects));
    make_packet(site(), "arriving.pkt", echo_packet({"b1"}));

    const run_result first = toss("inbound", {"PROBE_ARRIVE=arriving.pkt:inbound/00000001.pkt"});
    EXPECT_TRUE(has_line(read_file(site() / "probe.log"), "arrived inbound/00000001.pkt"));
    EXPECT_EQ(left(), r.left_after_first) << first.out;
    EXPECT_EQ(stored(), r.stored_after_first);
    if (r.left_after_first.size() > 1) {
      EXPECT_TRUE(has_line(first.out,
                           "Packet inbound/00000001.pkt stays as inbound/00000001.pkt.claimed: its "
                           "name is taken; the next run tosses it from there"))
          << first.out;
    }

    const run_result second = toss("inbound", {"PROBE_HEALED=1"});
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(stored(), r.stored_after_second);
    EXPECT_EQ(left(), std::vector<std::string>{});
  }
}

// A run that ended in the middle of a packet leaves it claimed, with its progress: the next run
// tosses it before anything else, from where that run stopped, whether it is given the folder
// or the packet's own name, and whether or not a new packet has taken that name since.
TEST_F(TosserClaim, ClaimLeftByARunThatEndedIsTossedFirst) {
  struct row {
    const char* input;
    bool new_packet;
  };
  const row rows[] = {
      {"inbound", true},
      {"inbound/00000001.pkt", true},
      {"inbound/00000001.pkt", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.input) + (r.new_packet ? " with a new packet" : ""));
    start_over();
    make_packet(inbound(), "00000001.pkt", echo_packet({"a1", "a2 crash me", "a3"}));
    ASSERT_EQ(toss("inbound").status, 70);  // the probe ends the process
    ASSERT_EQ(left(),
              (std::vector<std::string>{"00000001.pkt.claimed", "00000001.pkt.claimed.progress"}));
    if (r.new_packet) make_packet(inbound(), "00000001.pkt", echo_packet({"b1"}));

    const run_result again = toss(r.input, {"PROBE_HEALED=1"});
    EXPECT_EQ(again.status, 0) << again.out;
    const std::string claim_start =
        "Packet inbound/00000001.pkt.claimed: type 2+ from 2:240/5 to 2:240/1\n"
        "Packet inbound/00000001.pkt.claimed: 1 of its messages were tossed by an earlier run; "
        "they are skipped\n";
    EXPECT_EQ(again.out.substr(0, claim_start.size()), claim_start);
    EXPECT_EQ(stored(), r.new_packet ? "a1;a2 crash me;a3;b1;" : "a1;a2 crash me;a3;");
    EXPECT_EQ(left(), std::vector<std::string>{});
  }
}

// A run that ended between linking a packet to its claim name and removing its own name leaves
// one file under both: it is tossed once.
TEST_F(TosserClaim, PacketUnderTwoNamesIsTossedOnce) {
  make_packet(inbound(), "00000001.pkt", echo_packet({"a1", "a2"}));
  fs::create_hard_link(inbound("00000001.pkt"), inbound("00000001.pkt.claimed"));
  const run_result r = toss("inbound");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(stored(), "a1;a2;");
  EXPECT_EQ(left(), std::vector<std::string>{});
}

// Kept with two of its three messages stored, the packet goes back under its own name with its
// progress file; then another packet of the same name, size and first 64 bytes takes its place.
TEST_F(TosserClaim, ProgressFileOfAnotherPacketIsSetAside) {
  make_packet(inbound(), "00000001.pkt", echo_packet({"one", "two", "fail me"}));
  make_packet(site(), "other.pkt", echo_packet({"uno", "dos", "fail me"}));
  const std::string first = read_file(inbound("00000001.pkt")),
                    other = read_file(site() / "other.pkt");
  ASSERT_EQ(first.size(), other.size());
  ASSERT_EQ(first.substr(0, 64), other.substr(0, 64));
  ASSERT_EQ(toss("inbound").status, 1);
  ASSERT_EQ(left(), (std::vector<std::string>{"00000001.pkt", "00000001.pkt.progress"}));

  fs::rename(site() / "other.pkt", inbound("00000001.pkt"));
  const run_result r = toss("inbound", {"PROBE_HEALED=1"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has_line(r.out,
                       "Packet inbound/00000001.pkt: the progress file "
                       "inbound/00000001.pkt.progress is of another packet and is set aside as "
                       "inbound/00000001.pkt.progress.old"))
      << r.out;
  EXPECT_EQ(stored(), "one;two;uno;dos;fail me;");
  EXPECT_EQ(left(), std::vector<std::string>{"00000001.pkt.progress.old"});
}

// The marks of a damaged progress file cannot be trusted: it is set aside, and the run says that
// messages may now be stored twice (here they are).
TEST_F(TosserClaim, DamagedProgressFileIsSetAsideAndSaysSo) {
  struct row {
    const char* name;
    void (*damage)(std::string& bytes);
    const char* why;
  };
  const row rows[] = {
      {"no magic", [](std::string& b) { b = "this is no progress file at all"; },
       "it does not begin as a progress file"},
      {"cut short", [](std::string& b) { b.resize(12); },
       "it ends inside its packet's identity, after 12 bytes"},
      {"unknown mark", [](std::string& b) { b[24] = 7; }, "the mark of message 1 is 7"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    start_over();
    make_packet(inbound(), "00000001.pkt", echo_packet({"one", "two", "fail me"}));
    ASSERT_EQ(toss("inbound").status, 1);
    std::string bytes = read_file(inbound("00000001.pkt.progress"));
    ASSERT_GT(bytes.size(), 26u);
    r.damage(bytes);
    write_file(inbound("00000001.pkt.progress"), bytes);

    const run_result again = toss("inbound", {"PROBE_HEALED=1"});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(has_line(again.out,
                         "Error: packet inbound/00000001.pkt: its progress file "
                         "inbound/00000001.pkt.progress is damaged (" +
                             std::string(r.why) +
                             ") and is set aside as inbound/00000001.pkt.progress.old; "
                             "messages of the packet that an earlier run stored may be "
                             "stored twice"))
        << again.out;
    EXPECT_EQ(stored(), "one;two;one;two;fail me;");
    EXPECT_EQ(left(), std::vector<std::string>{"00000001.pkt.progress.old"});
    EXPECT_EQ(read_file(inbound("00000001.pkt.progress.old")), bytes);
  }
}

// A progress file that outlives its packet is harmless, but the sysop must hear of it.
TEST_F(TosserClaim, ProgressFilesThatCannotBeRemovedAreReported) {
  make_packet(inbound(), "00000001.pkt", echo_packet({"one"}));
  fs::create_directory(inbound("gone.pkt.progress"));  // of a packet that is gone
  // At the end of the run, before the packet is deleted, its progress file becomes a directory.
  const run_result r = toss("inbound", {"PROBE_TERM_MKDIR=inbound/00000001.pkt.claimed.progress"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(
      r.out, "Error: progress file inbound/gone.pkt.progress could not be removed: Is a directory"))
      << r.out;
  EXPECT_TRUE(has_line(r.out,
                       "Error: progress file inbound/00000001.pkt.claimed.progress could not be "
                       "removed: Is a directory"))
      << r.out;
  EXPECT_EQ(stored(), "one;");
  EXPECT_EQ(left(),
            (std::vector<std::string>{"00000001.pkt.claimed.progress", "gone.pkt.progress"}));
}

}  // namespace
