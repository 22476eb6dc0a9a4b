// The tosser run end to end, without the routing module: areas by kind, the calling contract
// seen by a probe module, damaged packets, messages that cannot be stored, large texts.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "ftn_address.h"
#include "tosser_fixture.h"

namespace {

using namespace host_test;

// Builds small sites and packets from readable sources, runs the tosser on them as a subprocess,
// and judges it by its exit status, its printed report, the files left in the inbound and the
// messages read back from the areas. The constants here are the shared input: a test starts with
// this SQUISH.CFG and may overwrite it before its run. The mixed case of NetArea and Fido.Test is
// deliberate input, since the packets say FIDO.TEST or fido.test and must still find the area.
// Area paths are relative to the site, where the run starts.
constexpr char site_cfg[] =
    "; a small site\n"
    "ADDRESS 2:240/1\n"
    "NetArea NETMAIL netmail\n"
    "ECHOAREA Fido.Test fidotest -$\n"
    "%ECHOAREA COMMENTED commented\n"
    "BADAREA BAD bad\n";

// Echomail for a known and an unknown area, and netmail with all three addressing kludges.
constexpr char packet_one[] =
    "packet 2 2:240/5 2:240/1\n"
    "message\nfrom Joe\nto All\nsubject e1\norig 240/5\ndest 240/1\ntext\n"
    "AREA:FIDO.TEST\n^AMSGID: 2:240/5 1\nBody e1\n.\n"
    "message\nfrom Joe\nto All\nsubject e2\ntext\nAREA:unknown\nBody e2\n.\n"
    "message\nfrom Joe\nto Jane\nsubject n1\nattr pk\norig 240/5\ndest 261/100\ntext\n"
    "^AINTL 1:261/100 2:240/5\n^AFMPT 12\n^ATOPT 3\nBody n1\n.\n";

// The packet comes from point 12 but the message itself carries no FMPT, so the sender to expect
// is 2:240/5 and not 2:240/5.12.
constexpr char packet_two[] =
    "packet 2.2 2:240/5.12 2:240/1\n"
    "message\nfrom Pete\nto Sysop\nsubject n2\norig 240/5\ndest 240/1\ntext\nBody n2\n.\n";

constexpr char summary_head[] = "\nToss summary\n";

// Builds the whole closing report, so that comparing it with the end of the output checks all
// eight counters at once, those that must be zero included. The arguments follow the order of the
// printed lines.
std::string summary(unsigned packets, unsigned read, unsigned net, unsigned echo, unsigned bad,
                    unsigned taken, unsigned not_stored, unsigned bad_packets) {
  // Pads the name to 18 characters so that the numbers line up: "packets:" has 8 and gets 10
  // spaces, "taken by modules:" has 17 and gets one. A name may not be longer than 18, because the
  // subtraction is unsigned.
  auto line = [](const char* name, unsigned n) {
    return std::string("  ") + name + std::string(18 - std::string(name).size(), ' ') +
           std::to_string(n) + "\n";
  };
  return summary_head + line("packets:", packets) + line("messages read:", read) +
         line("stored netmail:", net) + line("stored echomail:", echo) + line("stored bad:", bad) +
         line("taken by modules:", taken) + line("not stored:", not_stored) +
         line("bad packets:", bad_packets);
}

// GoogleTest makes a new fixture object for each test, so no test sees the site of another. Runs
// within one test do share it, which the tests of a second run rely on.
class TosserRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(site() / "inbound");
    write_file(site() / "SQUISH.CFG", site_cfg);
  }
  const fs::path& site() const { return dir_.path(); }
  // Takes args by value because it puts the -c option in front of them. The relative name works
  // because run_in() changes to the site directory first. A test that needs another -c, or none,
  // calls run_in() itself.
  run_result toss(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), {"-c", "SQUISH.CFG"});
    return run_in(site(), bin("tosser"), args, env);
  }
  testing_support::scratch_dir dir_;
};

// Four messages cover the kinds: e1 goes to its echo area, e2 to the bad area because its area is
// unknown, n1 and n2 to netmail. That gives the 2, 1 and 1 in the summary.
TEST_F(TosserRun, StoresEachKindInItsAreaAndDeletesThePackets) {
  make_packet(site() / "inbound", "00000001.pkt", packet_one);
  make_packet(site() / "inbound", "00000002.pkt", packet_two);
  const run_result r = toss({"inbound"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Packet inbound/00000001.pkt: type 2 from 2:240/5 to 2:240/1\n"
            "Packet inbound/00000002.pkt: type 2.2 from 2:240/5.12 to 2:240/1\n" +
                summary(2, 4, 2, 1, 1, 0, 0, 0));
  EXPECT_EQ(r.err, "");
  // An empty folder means more than deleted packets: no progress file or other helper file may
  // remain either.
  EXPECT_TRUE(fs::is_empty(site() / "inbound"));

  const auto echo = read_area(site() / "fidotest");
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_STREQ(echo[0].header.subj, "e1");
  // The AREA line is gone here, unlike in the bad area below, and the MSGID line has moved out of
  // the text into the control data.
  EXPECT_EQ(echo[0].ctrl, "\x01MSGID: 2:240/5 1");
  EXPECT_EQ(echo[0].text, "Body e1\r");
  // The message source gives only 240/5, so the zone 2 has to be filled in by the run.
  EXPECT_EQ(tosser::address_string(echo[0].header.orig), "2:240/5");
  // The source of this message names no date, so the expected value is a fixed one that does not
  // depend on when the test runs.
  EXPECT_EQ(std::string(echo[0].header.ftsc_date), "01 Jan 26  00:00:00");

  // The unknown area's message keeps its AREA line, so that it can be tossed again.
  const auto bad = read_area(site() / "bad");
  ASSERT_EQ(bad.size(), 1u);
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the A
  // and E of AREA would become part of the \x01 escape. MSGID above needs no split, as M is no hex
  // digit.
  EXPECT_EQ(bad[0].ctrl,
            "\x01"
            "AREA:unknown");
  EXPECT_EQ(bad[0].text, "Body e2\r");

  const auto net = read_area(site() / "netmail");
  ASSERT_EQ(net.size(), 2u);
  // INTL gives 2:240/5 and 1:261/100, FMPT adds point 12 and TOPT adds point 3. Once these are in
  // the header the three lines are dropped, which is why the control data below is empty.
  EXPECT_EQ(tosser::address_string(net[0].header.orig), "2:240/5.12");
  EXPECT_EQ(tosser::address_string(net[0].header.dest), "1:261/100.3");
  EXPECT_EQ(net[0].ctrl, "");
  // Private kept, kill-sent cleared, in transit because 1:261/100.3 is not this system.
  EXPECT_EQ(net[0].header.attr & 0xFFFF, MSGATTR_PRIVATE | MSGATTR_FWD);
  EXPECT_EQ(tosser::address_string(net[1].header.orig), "2:240/5");
  EXPECT_EQ(tosser::address_string(net[1].header.dest), "2:240/1");
  // 2:240/1 is the ADDRESS of this site, so the message has arrived and must not get the
  // in-transit flag that the first one has.
  EXPECT_EQ(net[1].header.attr & 0xFFFF, 0u);
  // read_area() also returns nothing for an area that cannot be opened, so this holds whether or
  // not such files exist.
  EXPECT_TRUE(read_area(site() / "commented").empty());
}

// The same file is reached through the folder, by its plain path and by a path with dot segments,
// so comparing the names as text would not be enough. The report uses the first spelling, and the
// repeats are no errors.
TEST_F(TosserRun, PacketNamedTwiceIsTossedOnce) {
  make_packet(site() / "inbound", "00000002.pkt", packet_two);
  const run_result r =
      toss({"inbound", "inbound/00000002.pkt", "./inbound/../inbound/00000002.pkt"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Packet inbound/00000002.pkt: type 2.2 from 2:240/5.12 to 2:240/1\n" +
                       summary(1, 1, 1, 0, 0, 0, 0, 0));
  EXPECT_EQ(read_area(site() / "netmail").size(), 1u);
}

// Messages that lie wholly before the damage are stored as usual, and the exit status is still 1.
// The packet then loses its .pkt name, so a later scan does not take it again.
TEST_F(TosserRun, DamagedPacketKeepsItsGoodMessagesAndBecomesBad) {
  make_packet(site() / "inbound", "00000001.pkt", packet_one);
  const fs::path pkt = site() / "inbound" / "00000001.pkt";
  // Cut inside the third message's text: 58 header bytes, then messages of 34 fixed bytes,
  // three names and the text, each with its NUL.
  const std::size_t m1 = 34 + 4 + 4 + 3 + 42, m2 = 34 + 4 + 4 + 3 + 22;
  // Here m1 is 87 and m2 is 67, so the third message starts at 58 + 87 + 67 = 212. Its fixed part,
  // "Jane", "Joe" and "n1" with their NULs bring its text to offset 258, the offset the error must
  // name. A changed packet_one needs these sums redone.
  const std::size_t text3 = 58 + m1 + m2 + 34 + 5 + 4 + 3;
  // Leaves ten bytes of the third text and no closing NUL, so the file ends at 268.
  fs::resize_file(pkt, text3 + 10);
  // Occupies the first choice of name, which forces the numbered name 00000001.1.bad and shows
  // that an existing file is not overwritten.
  write_file(site() / "inbound" / "00000001.bad", "an older bad packet");
  const run_result r = toss({"inbound/00000001.pkt"});
  EXPECT_EQ(r.status, 1);
  // The cut message counts neither as read nor as not stored; it shows only in the bad packet
  // count.
  EXPECT_EQ(r.out,
            "Packet inbound/00000001.pkt: type 2 from 2:240/5 to 2:240/1\n"
            "Error: packet inbound/00000001.pkt is damaged at offset " +
                std::to_string(text3) +
                ": message text runs to the end of the file; 2 messages before the damage "
                "tossed; renamed to inbound/00000001.1.bad\n" +
                summary(1, 2, 0, 1, 1, 0, 0, 1));
  EXPECT_FALSE(fs::exists(pkt));
  // Neither its claim nor its progress file is left: it is tossed again only by hand, whole.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(site() / "inbound"))
    left.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"00000001.1.bad", "00000001.bad"}));
  // The renamed file is the packet as it was found, 268 bytes, still holding the two messages that
  // were tossed.
  EXPECT_EQ(fs::file_size(site() / "inbound" / "00000001.1.bad"), text3 + 10);
  EXPECT_EQ(read_file(site() / "inbound" / "00000001.bad"), "an older bad packet");
  EXPECT_EQ(read_area(site() / "fidotest").size(), 1u);
  EXPECT_EQ(read_area(site() / "bad").size(), 1u);
}

// Five bytes cannot hold a header, so no "Packet" line is printed, yet the file counts as a packet
// read and as a bad one. The second half of the test depends on the junk.bad that the first run
// leaves.
TEST_F(TosserRun, NotAPacketAtAllIsRenamedUntouched) {
  write_file(site() / "inbound" / "junk.pkt", "hello");
  const run_result r = toss({"inbound"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Error: packet inbound/junk.pkt is damaged at offset 0: too short for a packet "
            "header (5 bytes); 0 messages before the damage tossed; renamed to "
            "inbound/junk.bad\n" +
                summary(1, 0, 0, 0, 0, 0, 0, 1));
  EXPECT_EQ(read_file(site() / "inbound" / "junk.bad"), "hello");

  // With every .bad name taken, the packet stays as it is, and the report does not claim a rename.
  for (int n = 1; n < 1000; ++n)
    write_file(site() / "inbound" / ("junk." + std::to_string(n) + ".bad"), "");
  write_file(site() / "inbound" / "junk.pkt", "hello");
  const run_result again = toss({"inbound/junk.pkt"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out,
            "Error: packet inbound/junk.pkt is damaged at offset 0: too short for a packet "
            "header (5 bytes); 0 messages before the damage tossed\n"
            "Error: damaged packet inbound/junk.pkt could not be renamed (no free .bad name); it "
            "stays as it is\n" +
                summary(1, 0, 0, 0, 0, 0, 0, 1));
  EXPECT_EQ(read_file(site() / "inbound" / "junk.pkt"), "hello");
}

// A FIFO with no writer would hold a tosser that opens it for reading: the run must end.
TEST_F(TosserRun, EntriesThatAreNoRegularFilesAreReportedAndLeftInPlace) {
  const fs::path in = site() / "inbound";
  // Lies outside the inbound, so the scan can reach this packet only through the symbolic link
  // made next. The link's target is relative to the folder that holds the link.
  fs::create_directory(site() / "elsewhere");
  make_packet(site() / "elsewhere", "00000002.pkt", packet_two);
  fs::create_symlink("../elsewhere/00000002.pkt", in / "linked.pkt");
  fs::create_directory(in / "dir.pkt");
  ASSERT_EQ(mkfifo((in / "fifo.pkt").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((in / "other.txt").c_str(), 0644), 0);  // not a packet name: not looked at
  fs::create_symlink("nowhere.pkt", in / "gone.pkt");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = (in / "sock.pkt").string();
  // sun_path is a small fixed array and must hold the path with its NUL, hence strictly less. A
  // very long scratch path fails here instead of overrunning the copy below.
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, sock_path.c_str(), sock_path.size() + 1);
  // Binding is what creates the socket's file, and closing the descriptor does not remove it, so
  // the run finds a socket nobody listens on.
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(sock);

  const auto refused = [](const std::string& path, const std::string& what) {
    return "Error: " + path + " is " + what + ", not a regular file; it stays as it is\n";
  };
  const run_result scan = toss({"inbound"});
  EXPECT_EQ(scan.status, 1);
  // The refusals come in name order and before the tossing, other.txt is not mentioned, and the
  // link to a regular file is tossed like a packet. Refused entries make the status 1 but add to
  // none of the counters.
  EXPECT_EQ(scan.out, refused("inbound/dir.pkt", "a directory") +
                          refused("inbound/fifo.pkt", "a FIFO") +
                          refused("inbound/gone.pkt", "a dangling symbolic link") +
                          refused("inbound/sock.pkt", "a socket") +
                          "Packet inbound/linked.pkt: type 2.2 from 2:240/5.12 to 2:240/1\n" +
                          summary(1, 1, 1, 0, 0, 0, 0, 0));
  EXPECT_EQ(read_area(site() / "netmail").size(), 1u);

  // Named on the command line, each is an error of its own; the folder is still scanned.
  const run_result named = toss({"inbound/fifo.pkt", "inbound/sock.pkt", "inbound/gone.pkt"});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.out, refused("inbound/fifo.pkt", "a FIFO") +
                           refused("inbound/sock.pkt", "a socket") +
                           refused("inbound/gone.pkt", "a dangling symbolic link") +
                           summary(0, 0, 0, 0, 0, 0, 0, 0));
  // symlink_status() looks at the entry itself. A plain exists() would follow gone.pkt to its
  // absent target and report it as lost.
  for (const char* name : {"dir.pkt", "fifo.pkt", "other.txt", "gone.pkt", "sock.pkt"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(in / name))) << name;
  EXPECT_TRUE(fs::is_fifo(in / "fifo.pkt"));
}

// Two different failures in one packet: the directory of the echo area does not exist, and this
// configuration has no BADAREA for e2. The netmail after them is still stored, so one failure does
// not end the packet.
TEST_F(TosserRun, MessageWithoutAnAreaKeepsItsPacket) {
  write_file(site() / "SQUISH.CFG", "NETAREA NETMAIL netmail\nECHOAREA FIDO.TEST nodir/fidotest\n");
  make_packet(site() / "inbound", "00000001.pkt", packet_one);
  const run_result r = toss({"inbound"});
  EXPECT_EQ(r.status, 1);
  // Offset 58 is the end of the packet header, and 145 is 58 plus the 87 bytes of the first
  // message. The summary counts 3 read, 1 netmail and 2 not stored.
  EXPECT_EQ(r.out,
            "Packet inbound/00000001.pkt: type 2 from 2:240/5 to 2:240/1\n"
            "Error: packet inbound/00000001.pkt, message 1 (offset 58): cannot write into area "
            "FIDO.TEST (nodir/fidotest): the area cannot be opened or created\n"
            "Error: packet inbound/00000001.pkt, message 2 (offset 145): echomail for the "
            "unknown area unknown and no BADAREA; not stored\n"
            "Packet inbound/00000001.pkt is kept: 2 of its messages were not stored\n" +
                summary(1, 3, 1, 0, 0, 0, 2, 0));
  EXPECT_TRUE(fs::exists(site() / "inbound" / "00000001.pkt"));
}

TEST_F(TosserRun, MegabyteTextIsStoredWhole) {
  std::string body;
  // Numbered lines make a lost, repeated or swapped piece visible in the comparison. None of them
  // is a lone dot, which ends a message in the packet source.
  for (int i = 0; body.size() < (1u << 20); ++i)
    body += "Line " + std::to_string(i) + " of a long text\n";
  make_packet(
      site() / "inbound", "00000001.pkt",
      "packet 2+ 2:240/5 2:240/1\nmessage\nsubject big\ntext\nAREA:FIDO.TEST\n" + body + ".\n");
  const run_result r = toss({"inbound"});
  EXPECT_EQ(r.status, 0) << r.out;
  const auto echo = read_area(site() / "fidotest");
  ASSERT_EQ(echo.size(), 1u);
  std::string want = body;
  // Lines end in a carriage return in the stored text. The replacement keeps the length, so the
  // comparison covers every byte, and the AREA line must not be among them.
  for (char& c : want)
    if (c == '\n') c = '\r';
  EXPECT_EQ(echo[0].text, want);
}

// These failures are found before any packet is touched: status 2 instead of the 1 of a toss with
// errors, the reason on stderr and nothing on stdout. All rows share one packet, which must
// survive each of them.
TEST_F(TosserRun, CommandLineAndStartUpFailuresTossNothing) {
  make_packet(site() / "inbound", "00000001.pkt", packet_one);
  const std::string noterm = lib("libtosser_probe_noterm.so").string();
  struct row {
    const char* name;
    std::vector<std::string> args;
    // False for the row that names its own configuration file, so that the command line carries a
    // single -c.
    bool with_cfg;
    std::string err;
  };
  const std::string usage =
      "usage: tosser [-c SQUISH.CFG] [-w SECONDS] [-f MODULE]... PACKET|FOLDER...\n";
  const row rows[] = {
      {"no packet", {}, true, usage},
      {"unknown option", {"-x", "inbound"}, true, usage},
      {"wait that is no number of seconds", {"-w", "1m", "inbound"}, true, usage},
      {"missing SQUISH.CFG",
       {"-c", "NONE.CFG", "inbound"},
       false,
       "tosser: cannot read SQUISH.CFG " + (site() / "NONE.CFG").string() +
           ": No such file or directory; nothing was tossed\n"},
      {"module without FEATURETERM",
       {"-f", noterm, "inbound"},
       true,
       "tosser: module " + noterm + " has no entry point FEATURETERM; nothing was tossed\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args = r.args;
    if (r.with_cfg) args.insert(args.begin(), {"-c", "SQUISH.CFG"});
    const run_result got = run_in(site(), bin("tosser"), args);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, r.err);
    EXPECT_TRUE(fs::exists(site() / "inbound" / "00000001.pkt"));
  }
  // The lock file is named after the configuration file, and a run that cannot read that file must
  // not leave a lock behind.
  EXPECT_FALSE(fs::exists(site() / "NONE.CFG.lock"));
}

TEST_F(TosserRun, ModulesAreCalledInTheHostsOrder) {
  const std::string probe = lib("libtosser_probe.so").string();
  // The two lines that start with "probe", in either case, are no statements of the tosser but the
  // module's own. They must reach it unchanged and in order, even with a NETAREA line between
  // them.
  write_file(site() / "SQUISH.CFG", std::string(site_cfg) + "FEATURE " + probe +
                                        "\nprobe first line\nNETAREA OTHER other\nPROBE second\n");
  make_packet(site() / "inbound", "00000001.pkt",
              "packet 2+ 2:240/5 2:240/1\n"
              "message\nsubject kept\ntext\nAREA:fido.test\n^APID: x\nHello\n.\n"
              "message\nsubject take me\ntext\nAREA:FIDO.TEST\nGone\n.\n"
              "message\nsubject fail me\ntext\nAREA:nowhere\nStill stored\n.\n"
              "message\nsubject net\ntext\nNetmail\n.\n");
  const std::string log = (site() / "probe.log").string();
  const run_result r =
      toss({"inbound"}, {"PROBE_LOG=" + log, "PROBE_AREA=" + (site() / "fidotest").string()});
  EXPECT_EQ(r.status, 1);
  // A toss line holds the area, the subject, the control data and the text length, so "Hello" with
  // its line end gives 6. The area is spelled as in SQUISH.CFG, and the unknown area shows as BAD.
  // The last line shows that "kept" was already in its area when the module was told of the end.
  EXPECT_EQ(read_file(log),
            "init\n"
            "config probe first line\n"
            "config PROBE second\n"
            "toss Fido.Test | kept | ^APID: x | 6\n"
            "toss Fido.Test | take me |  | 5\n"
            "toss BAD | fail me | ^AAREA:nowhere | 13\n"
            "toss NETMAIL | net |  | 8\n"
            "term area holds 1\n");
  // The four messages divide into one netmail, one echomail, one taken by the module and one not
  // stored. A taken message counts as done, so only the failed one keeps the packet.
  EXPECT_EQ(r.out,
            "Packet inbound/00000001.pkt: type 2+ from 2:240/5 to 2:240/1\n"
            "Error: packet inbound/00000001.pkt, message 3: module " +
                probe + " failed on it (FEATURETOSSMSG returned 1)\n" +
                "Packet inbound/00000001.pkt is kept: 1 of its messages were not stored\n" +
                summary(1, 4, 1, 1, 0, 1, 1, 0));
  // The message the module failed on is not stored: the packet stays for the next run, which
  // asks the module again about that message alone.
  EXPECT_TRUE(fs::exists(site() / "inbound" / "00000001.pkt"));
  EXPECT_EQ(subjects(read_area(site() / "fidotest")), "kept;");
  EXPECT_EQ(subjects(read_area(site() / "bad")), "");

  // Removed so that the log read next holds the calls of the second run alone.
  fs::remove(log);
  const run_result again =
      toss({"inbound"},
           {"PROBE_LOG=" + log, "PROBE_AREA=" + (site() / "fidotest").string(), "PROBE_HEALED=1"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(read_file(log),
            "init\nconfig probe first line\nconfig PROBE second\n"
            "toss BAD | fail me | ^AAREA:nowhere | 13\nterm area holds 1\n");
  // The three skipped are the two stored messages and the one the module took. They are not
  // counted as read again, so the summary shows 1 read and 1 bad.
  EXPECT_EQ(again.out,
            "Packet inbound/00000001.pkt: type 2+ from 2:240/5 to 2:240/1\n"
            "Packet inbound/00000001.pkt: 3 of its messages were tossed by an earlier run; they "
            "are skipped\n" +
                summary(1, 1, 0, 0, 1, 0, 0, 0));
  EXPECT_FALSE(fs::exists(site() / "inbound" / "00000001.pkt"));
  EXPECT_FALSE(fs::exists(site() / "inbound" / "00000001.pkt.progress"));
  EXPECT_EQ(subjects(read_area(site() / "bad")), "fail me;");
  EXPECT_EQ(subjects(read_area(site() / "fidotest")), "kept;");
  EXPECT_EQ(subjects(read_area(site() / "netmail")), "net;");
}

// A message whose store failed after the modules saw it is marked so that the next run does not
// have them make their copies again, but only when every module asked says it judged it: one
// that did not (switched off, or built before modules said so) must see it again.
TEST_F(TosserRun, ModulesAreSparedARepeatOnlyWhenEveryOneDecided) {
  const std::string probe = lib("libtosser_probe.so").string();
  const std::string second = lib("libtosser_probe_second.so").string();
  struct row {
    const char* name;
    std::vector<std::string> modules, env;
    // Counts calls over all modules of the row. With two modules and one undecided it is 2,
    // because the one that decided is asked again as well.
    std::size_t asked_again;  // toss calls of the second run
  };
  const row rows[] = {
      {"a module that never says", {probe}, {}, 1},
      {"a module that decides", {probe}, {"PROBE_DECIDES=1"}, 0},
      {"one of two undecided", {probe, second}, {"PROBE_DECIDES=1"}, 2},
      {"both decide", {probe, second}, {"PROBE_DECIDES=1", "PROBE2_DECIDES=1"}, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The previous row left this directory in place. Without removing it the first run would
    // succeed and there would be nothing to repeat.
    fs::remove_all(site() / "nodir");
    write_file(site() / "SQUISH.CFG", "ECHOAREA FIDO.TEST nodir/fidotest\n");
    make_packet(site() / "inbound", "00000001.pkt",
                "packet 2+ 2:240/5 2:240/1\nmessage\nsubject s1\ntext\nAREA:FIDO.TEST\nHi\n.\n");
    std::vector<std::string> args;
    for (const auto& m : r.modules) args.insert(args.end(), {"-f", m});
    args.push_back("inbound");
    const std::string log = (site() / "probe.log").string();
    std::vector<std::string> env = r.env;
    // Both probe modules write to this one log, which is why the count below can reach 2.
    env.push_back("PROBE_LOG=" + log);

    ASSERT_EQ(toss(args, env).status, 1);  // the area cannot be made
    // Cures the cause of the failure, so the second run can store the message whether or not it
    // asks the modules.
    fs::create_directory(site() / "nodir");
    fs::remove(log);
    const run_result again = toss(args, env);
    EXPECT_EQ(again.status, 0) << again.out;
    std::size_t asked = 0;
    // Each hit moves the search on by one character, so every logged call is counted once.
    for (std::size_t at = 0; (at = read_file(log).find("toss FIDO.TEST", at)) != std::string::npos;
         ++at) {
      ++asked;
    }
    EXPECT_EQ(asked, r.asked_again) << read_file(log);
    // Skipping the modules must not skip the store: the message arrives exactly once in every row.
    EXPECT_EQ(subjects(read_area(site() / "nodir" / "fidotest")), "s1;");
    EXPECT_TRUE(fs::is_empty(site() / "inbound"));
  }
}

// The module is named with -f and SQUISH.CFG has no line for it. It still gets one configuration
// call, with an empty line, between its start and its first message.
TEST_F(TosserRun, ModuleWithoutItsLineIsConfiguredOnceAndItsFailedEndIsReported) {
  const std::string probe = lib("libtosser_probe.so").string();
  make_packet(site() / "inbound", "00000001.pkt", packet_two);
  const std::string log = (site() / "probe.log").string();
  const run_result r = toss({"-f", probe, "inbound"}, {"PROBE_LOG=" + log, "PROBE_TERM=1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(log), "init\nconfig \ntoss NETMAIL | n2 |  | 8\nterm\n");
  // The failed end makes the status 1 but comes after the message was stored, so the summary
  // counts it as usual and no line says that the packet is kept.
  EXPECT_EQ(r.out,
            "Packet inbound/00000001.pkt: type 2.2 from 2:240/5.12 to 2:240/1\n"
            "Error: module " +
                probe + " failed at the end of the run (FEATURETERM returned 1)\n" +
                summary(1, 1, 1, 0, 0, 0, 0, 0));
}

}  // namespace
