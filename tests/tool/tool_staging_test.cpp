// kelvor staging after a delivery that failed (a directory where the SYSOP area's data file
// belongs): list shows the copies waiting and where each would go, deliver delivers them as the
// next run of the module would, and a damaged staging area is listed from its data file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_fixture.h"

namespace tool_test {
namespace {

using host_test::read_area;
using host_test::stored_message;
using testing_support::read_file;
using testing_support::write_file;

constexpr char waiting_copies[] =
    "msg/kelvor: 4 copies wait for delivery\n"
    "  #1 to MSG/SYSOP (SYSOP): \"Question for the sysop\" from Pete Reader to Sysop\n"
    "  #2 to MSG/FIDO_ADS (FIDO.ADS): \"FOR SALE: two 2400 baud modems\" from Mary Seller to "
    "All\n"
    "  #3 to MSG/NETMAIL (NETMAIL): \"Meeting on Friday\" from Ann Writer to Jane Point\n"
    "  #4 to MSG/SYSOP (SYSOP): \"Link outage tonight\" from Net Monitor to Sysop\n";

constexpr char announced[] =
    "\nKelvor: 4 undelivered copies from an earlier run will be delivered at the end of this "
    "run.\n"
    "\nKelvor: writing my messages ...\n";

// Every message of every area of the example site, whole.
std::string all_areas(const fs::path& site) {
  std::string out;
  for (const char* area :
       {"netmail", "bad", "fido_test", "fido_ads", "local_chat", "sysop", "kelvor"}) {
    out += std::string("== ") + area + "\n";
    for (const stored_message& m : read_area(site / "msg" / area)) {
      out += std::string(reinterpret_cast<const char*>(&m.header), sizeof m.header) + m.ctrl + "|" +
             m.text + "\n";
    }
  }
  return out;
}

class ToolStaging : public example_site {
 protected:
  void SetUp() override {
    example_site::SetUp();
    fs::create_directory(site() / "msg" / "sysop.sqd");
    ASSERT_EQ(toss().status, 1);
  }
};

TEST_F(ToolStaging, ListShowsTheWaitingCopiesAndDeliverDeliversThemAsTheNextRunWould) {
  run_result r = kelvor({"staging"});
  EXPECT_EQ(r.out, waiting_copies);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(kelvor({"staging", "list"}).out, waiting_copies);

  // The destination still cannot be written: nothing is lost, the copies keep waiting.
  r = kelvor({"staging", "deliver"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(announced) +
                       "\nKelvor: Couldn't open dest area for copie.\n"
                       "\nmsg/kelvor: 4 copies wait for delivery\n");
  EXPECT_EQ(read_area(site() / "msg" / "kelvor").size(), 4u);

  // A second site in the same state delivers with the next run of the tosser.
  testing_support::scratch_dir twin;
  fs::copy(site(), twin.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove(site() / "msg" / "sysop.sqd");
  fs::remove(twin.path() / "msg" / "sysop.sqd");

  r = kelvor({"staging", "deliver"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(announced) + "\nmsg/kelvor: no copy waits for delivery\n");
  EXPECT_EQ(kelvor({"staging"}).out, "msg/kelvor: no copy waits for delivery\n");
  ASSERT_EQ(
      host_test::run_in(twin.path(), host_test::bin("tosser"), {"-c", "SQUISH.CFG", "inbound"})
          .status,
      0);
  EXPECT_EQ(all_areas(site()), all_areas(twin.path()));
  EXPECT_EQ(host_test::subjects(read_area(site() / "msg" / "sysop")),
            "Question for the sysop;Link outage tonight;");
}

// Where the flush would put copy #2 (for msg/fido_ads) once SQUISH.CFG has changed.
TEST_F(ToolStaging, ListNamesWhereACopyGoesWhenItsAreaIsGone) {
  const std::string squish = read_file(site() / "SQUISH.CFG");
  write_file(site() / "KELVOR.CFG", "KILL {\nORGAREA: ALLECHO\nFROM: Spam*\n}\n");
  const auto without = [&](std::string text, const std::string& line_start) {
    const std::size_t at = text.find(line_start);
    text.erase(at, text.find('\n', at) + 1 - at);
    return text;
  };
  const struct {
    const char* name;
    std::string squish_cfg;
    std::string second;
  } cases[] = {
      {"area gone", without(squish, "ECHOAREA  FIDO.ADS"),
       "  #2 to MSG/FIDO_ADS (no area of SQUISH.CFG; goes to BAD_MSGS): \"FOR SALE: two 2400 "
       "baud modems\" from Mary Seller to All\n"},
      {"area and bad area gone", without(without(squish, "ECHOAREA  FIDO.ADS"), "BADAREA"),
       "  #2 to MSG/FIDO_ADS (no area of SQUISH.CFG; stays, there is no BADAREA): \"FOR SALE: "
       "two 2400 baud modems\" from Mary Seller to All\n"},
      {"path in two spellings", squish + "LOCALAREA ADS msg/FIDO_ADS\n",
       "  #2 to MSG/FIDO_ADS (fits more than one area of SQUISH.CFG; goes to BAD_MSGS): \"FOR "
       "SALE: two 2400 baud modems\" from Mary Seller to All\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(site() / "SQUISH.CFG", c.squish_cfg);
    const run_result r = kelvor({"staging", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t first = r.out.find('\n', r.out.find("#1 to")) + 1;
    EXPECT_EQ(r.out.substr(first, r.out.find("  #3") - first), c.second);
  }
}

TEST_F(ToolStaging, DamagedStagingAreaIsListedFromItsDataFileAndDeliveredOnce) {
  const fs::path sqd = site() / "msg" / "kelvor.sqd";
  std::vector<unsigned char> bytes = testing_support::read_bytes(sqd);
  ASSERT_GT(bytes.size(), 8u);
  bytes[4] ^= 0x40;  // the message count
  testing_support::write_bytes(sqd, bytes);
  const auto before = snapshot(site());

  run_result r = kelvor({"staging"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "msg/kelvor is damaged (its message count does not match) and does not open; the "
            "next run, or kelvor staging deliver, sets its files aside and stages again the 4 "
            "copies that can be read whole:\n" +
                std::string(waiting_copies).substr(std::string(waiting_copies).find('\n') + 1));
  EXPECT_EQ(snapshot(site()), before);

  fs::remove(site() / "msg" / "sysop.sqd");
  r = kelvor({"staging", "deliver"});
  EXPECT_EQ(r.status, 1);  // as the module's run: the damage is news
  EXPECT_EQ(r.out,
            "\nKelvor: KELVORAREA msg/kelvor was damaged (its message count does not match); 4 "
            "copies recovered and staged again. The damaged files are now msg/kelvor.sqd.damaged "
            "and msg/kelvor.sqi.damaged.\n" +
                std::string(announced) + "\nmsg/kelvor: no copy waits for delivery\n");
  EXPECT_EQ(host_test::subjects(read_area(site() / "msg" / "sysop")),
            "Question for the sysop;Link outage tonight;");
  EXPECT_EQ(host_test::subjects(read_area(site() / "msg" / "fido_ads")),
            "FOR SALE: two 2400 baud modems;");
}

}  // namespace
}  // namespace tool_test
