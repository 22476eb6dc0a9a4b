// The tosser with the routing module: the bundled example site (one rule of each action), a
// delivery that fails and the next run that delivers, and a faulty rule file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ftn_address.h"
#include "tosser_fixture.h"

namespace {

using namespace host_test;

constexpr char packet_lines[] =
    "Packet inbound/00000001.pkt: type 2+ from 2:240/5 to 2:240/1\n"
    "Packet inbound/00000002.pkt: type 2 from 2:240/5 to 2:240/1\n"
    "Packet inbound/00000003.pkt: type 2.2 from 2:240/1.4 to 2:240/1\n";

constexpr char banner[] =
    "\nKelvor V1.0 beta#2 - message routing for Squish-style tossers\n"
    "\nKelvor: Config has been read.\n";

std::string summary(unsigned net, unsigned echo, unsigned bad, unsigned taken) {
  return "\nToss summary\n  packets:          3\n  messages read:    10\n" +
         ("  stored netmail:   " + std::to_string(net) + "\n") +
         ("  stored echomail:  " + std::to_string(echo) + "\n") +
         ("  stored bad:       " + std::to_string(bad) + "\n") +
         ("  taken by modules: " + std::to_string(taken) + "\n") +
         "  not stored:       0\n  bad packets:      0\n";
}

// A scratch copy of examples/site with its inbound made from examples/inbound.
class ExampleSite : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path examples = testing_support::source_dir() / "examples";
    fs::create_directory(site() / "msg");
    fs::create_directory(site() / "inbound");
    for (const char* name : {"SQUISH.CFG", "KELVOR.CFG"})
      fs::copy_file(examples / "site" / name, site() / name);
    fs::create_directory_symlink(testing_support::build_dir() / "lib", site() / "lib");
    for (const auto& entry : fs::directory_iterator(examples / "inbound")) {
      make_packet(site() / "inbound", entry.path().stem().string() + ".pkt",
                  read_file(entry.path()));
    }
  }
  const fs::path& site() const { return dir_.path(); }
  run_result toss() { return run_in(site(), bin("tosser"), {"-c", "SQUISH.CFG", "inbound"}); }
  std::string area(const char* name) { return subjects(read_area(site() / "msg" / name)); }

  testing_support::scratch_dir dir_;
};

TEST_F(ExampleSite, EachActionRoutesItsMessages) {
  const run_result r = toss();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(banner) + packet_lines +
                       "\nKelvor: writing my messages ...\n"
                       "\nStatistic:\n\n"
                       "1 message moved\n2 messages killed\n2 messages copied\n"
                       "1 message readdressed\n\n10 messages totaly processed\n"
                       "\nKelvor V1.0 beta#2 terminated normaly.\n" +
                       summary(2, 3, 1, 4));
  EXPECT_TRUE(fs::is_empty(site() / "inbound"));
  // COPY with option k and the notice; COPY of crash netmail with option c.
  EXPECT_EQ(area("sysop"), "Question for the sysop;Link outage tonight;");
  const auto sysop = read_area(site() / "msg" / "sysop");
  ASSERT_EQ(sysop.size(), 2u);
  EXPECT_EQ(sysop[0].ctrl,
            "\x01"
            "AREA:FIDO.TEST\x01MSGID: 2:240/9 65a0b002");
  EXPECT_EQ(sysop[1].text, "The link to zone 1 will be down from 22:00 to 23:00.\r");
  EXPECT_EQ(sysop[1].header.attr & 0xFFFF, MSGATTR_PRIVATE | MSGATTR_CRASH | MSGATTR_LOCAL);
  // MOVE out of FIDO.TEST, both KILLs, the unknown echo in the bad area.
  EXPECT_EQ(area("fido_test"), "Welcome to the test echo;Question for the sysop;");
  EXPECT_EQ(area("fido_ads"), "FOR SALE: two 2400 baud modems;");
  EXPECT_EQ(area("local_chat"), "Local offer;");
  EXPECT_EQ(area("bad"), "Echo nobody here carries;");
  // READDRESS: the netmail to 2:240/1.7 arrives at the end, addressed to 2:240/1.8.
  const auto net = read_area(site() / "msg" / "netmail");
  ASSERT_EQ(net.size(), 3u);
  EXPECT_EQ(subjects(net), "Link outage tonight;Hello from the point;Meeting on Friday;");
  EXPECT_EQ(tosser::address_string(net[2].header.orig), "2:240/5.3");
  EXPECT_EQ(tosser::address_string(net[2].header.dest), "2:240/1.8");
  EXPECT_EQ(tosser::address_string(net[1].header.orig), "2:240/1.4");
  EXPECT_TRUE(read_area(site() / "msg" / "kelvor").empty());
}

TEST_F(ExampleSite, CopiesThatCouldNotBeDeliveredArriveWithTheNextRun) {
  // A directory where the SYSOP area's data file belongs: the area cannot be opened.
  fs::create_directory(site() / "msg" / "sysop.sqd");
  run_result r = toss();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(banner) + packet_lines +
                       "\nKelvor: writing my messages ...\n"
                       "\nKelvor: Couldn't open dest area for copie.\n"
                       "Error: module lib/libkelvor32.so failed at the end of the run "
                       "(FEATURETERM returned 1)\n" +
                       summary(2, 3, 1, 4));
  // The tossed messages are stored, so the packets are done with; the copies wait.
  EXPECT_TRUE(fs::is_empty(site() / "inbound"));
  EXPECT_EQ(read_area(site() / "msg" / "kelvor").size(), 4u);
  EXPECT_EQ(area("fido_ads"), "");

  fs::remove(site() / "msg" / "sysop.sqd");
  r = toss();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(area("sysop"), "Question for the sysop;Link outage tonight;");
  EXPECT_EQ(area("fido_ads"), "FOR SALE: two 2400 baud modems;");
  EXPECT_EQ(subjects(read_area(site() / "msg" / "netmail")),
            "Link outage tonight;Hello from the point;Meeting on Friday;");
  EXPECT_TRUE(read_area(site() / "msg" / "kelvor").empty());
}

// The staging area that a failed delivery left is damaged before the next run: that run
// recovers its copies and delivers them once, and its exit status tells of the damage.
TEST_F(ExampleSite, DamagedStagingAreaIsRecoveredAndTheRunFails) {
  fs::create_directory(site() / "msg" / "sysop.sqd");
  ASSERT_EQ(toss().status, 1);
  fs::remove(site() / "msg" / "sysop.sqd");
  const fs::path sqd = site() / "msg" / "kelvor.sqd";
  std::vector<unsigned char> bytes = testing_support::read_bytes(sqd);
  ASSERT_GT(bytes.size(), 8u);
  bytes[4] ^= 0x40;  // the message count
  testing_support::write_bytes(sqd, bytes);

  const run_result r = toss();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "\nKelvor: KELVORAREA msg/kelvor was damaged (its message count does not "
            "match); 4 copies recovered and staged again. The damaged files are now "
            "msg/kelvor.sqd.damaged and msg/kelvor.sqi.damaged.\n"
            "\nKelvor: 4 undelivered copies from an earlier run will be delivered at the "
            "end of this run.\n" +
                std::string(banner) +
                "\nKelvor: writing my messages ...\n"
                "\nKelvor V1.0 beta#2 terminated normaly.\n"
                "Error: module lib/libkelvor32.so failed at the end of the run "
                "(FEATURETERM returned 1)\n"
                "\nToss summary\n  packets:          0\n  messages read:    0\n"
                "  stored netmail:   0\n  stored echomail:  0\n  stored bad:       0\n"
                "  taken by modules: 0\n  not stored:       0\n  bad packets:      0\n");
  EXPECT_EQ(testing_support::read_bytes(site() / "msg" / "kelvor.sqd.damaged"), bytes);
  EXPECT_EQ(area("sysop"), "Question for the sysop;Link outage tonight;");
  EXPECT_EQ(area("fido_ads"), "FOR SALE: two 2400 baud modems;");
  EXPECT_EQ(subjects(read_area(site() / "msg" / "netmail")),
            "Link outage tonight;Hello from the point;Meeting on Friday;");
  EXPECT_TRUE(read_area(site() / "msg" / "kelvor").empty());
}

// SQUISH set but empty: the tosser reads ./SQUISH.CFG, and the module reads the same file.
TEST_F(ExampleSite, ModuleReadsTheSquishCfgThatTheTosserRead) {
  const run_result r = run_in(site(), bin("tosser"), {"inbound"}, {"SQUISH="});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.substr(0, std::string(banner).size()), banner);
  EXPECT_EQ(area("sysop"), "Question for the sysop;Link outage tonight;");
}

TEST_F(ExampleSite, FaultyRuleFileLeavesTheTossToTheHostAlone) {
  write_file(site() / "KELVOR.CFG", "ORGAREA: ALLECHO\n");
  // The module pauses 15 seconds after its warning; the run's sleeps are recorded, not waited.
  const fs::path sleeps = site() / "sleeps";
  const char* asan = std::getenv("ASAN_OPTIONS");
  const run_result r = run_in(
      site(), bin("tosser"), {"-c", "SQUISH.CFG", "inbound"},
      {"LD_PRELOAD=" + lib("libsleep_recorder.so").string(), "SLEEP_RECORD=" + sleeps.string(),
       // A sanitizer runtime would otherwise insist on being loaded first.
       std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"});
  // The mail is tossed, but without the rules: the run says so in its status.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(sleeps), "15\n");
  const std::string bar(19, '\xCD');
  const std::string pad(9, ' ');
  const std::string box =
      "\n" + pad + "\xC9" + bar + "\xB5 W A R N I N G \xC6" + bar + "\xBB\n" + pad +
      "\xBA      Kelvor: Entries in KELVOR.CFG are incorrect !!!  \xBA\n" + pad +
      "\xBASquish will continue in 15 sec. with Kelvor deactivated\xBA\n" + pad +
      "\xBA        Press Ctrl-C to abort this Squish run.         \xBA\n" + pad + "\xC8" +
      std::string(55, '\xCD') + "\xBC\n\a";
  EXPECT_EQ(r.out, "\nKelvor: unknown statement in line 1.\n" + box + packet_lines +
                       "\nWARNING: This SQUISH run was without Kelvor due to a configuration\n"
                       "         problem in KELVOR.CFG !!!\n"
                       "Error: module lib/libkelvor32.so failed at the end of the run "
                       "(FEATURETERM returned 1)\n" +
                       summary(3, 6, 1, 0));
  EXPECT_EQ(area("fido_test"),
            "Welcome to the test echo;Question for the sysop;FOR SALE: two 2400 baud modems;"
            "Great offer;");
  EXPECT_EQ(area("sysop"), "");
}

}  // namespace
