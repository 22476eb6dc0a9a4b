// kelvor staging after a delivery that failed (a directory where the SYSOP area's data file
// belongs): list shows the copies waiting and where each would go, deliver delivers them as the
// next run of the module would, and a damaged staging area is listed from its data file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json_value.h"
#include "msgbase/file_lock.h"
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

// A data file without a frame and no index: a creation cut short, which the next run makes anew
// without a word; the listing promises nothing either.
TEST_F(ToolStaging, AreaWhoseCreationWasCutShortListsNoCopy) {
  const fs::path sqd = site() / "msg" / "kelvor.sqd";
  std::vector<unsigned char> bytes = testing_support::read_bytes(sqd);
  bytes.resize(256);
  testing_support::write_bytes(sqd, bytes);
  fs::remove(site() / "msg" / "kelvor.sqi");
  const run_result r = kelvor({"staging"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "msg/kelvor: no copy waits for delivery (not made yet)\n");
}

// A delivery that stopped part of the way (NETMAIL cannot be written): the listing shows the
// copies still waiting, as the next delivery counts them, and its JSON every copy with its mark.
TEST_F(ToolStaging, ListAfterAPartlyFailedDeliveryShowsOnlyWaitingCopies) {
  const fs::path netmail = site() / "msg" / "netmail.sqd";
  fs::remove(site() / "msg" / "sysop.sqd");
  fs::rename(netmail, site() / "netmail.sqd.kept");
  fs::create_directory(netmail);
  run_result r = kelvor({"staging", "deliver"});
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(announced) +
                       "\nKelvor: Couldn't open dest area MSG/NETMAIL for copie.\n"
                       "\nmsg/kelvor: 4 copies wait for delivery\n");

  const std::string lines(waiting_copies);
  const std::size_t third = lines.find("  #3");
  r = kelvor({"staging", "list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "msg/kelvor: 2 copies wait for delivery\n" + lines.substr(third));

  r = kelvor({"staging", "list", "--json"});
  EXPECT_EQ(r.status, 0);
  const json_value listing = parse_json(r.out);
  EXPECT_EQ(listing["staging"].text, "msg/kelvor");
  EXPECT_EQ(listing["state"].text, "open");
  EXPECT_EQ(listing["waiting"].count(), 2u);
  const auto& copies = listing["copies"].items;
  ASSERT_EQ(copies.size(), 4u);
  const struct {
    const char* destination;
    const char* area;
    const char* subject;
    bool delivered;
  } want[] = {{"MSG/SYSOP", "SYSOP", "Question for the sysop", true},
              {"MSG/FIDO_ADS", "FIDO.ADS", "FOR SALE: two 2400 baud modems", true},
              {"MSG/NETMAIL", "NETMAIL", "Meeting on Friday", false},
              {"MSG/SYSOP", "SYSOP", "Link outage tonight", false}};
  for (std::size_t i = 0; i < copies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(copies[i]["number"].count(), i + 1);
    EXPECT_EQ(copies[i]["destination"].text, want[i].destination);
    EXPECT_EQ(copies[i]["area"].text, want[i].area);
    EXPECT_EQ(copies[i]["goes_to"].text, want[i].area);
    EXPECT_EQ(copies[i]["subject"].text, want[i].subject);
    EXPECT_EQ(copies[i]["delivered"].truth, want[i].delivered);
  }

  // The next delivery takes exactly the waiting ones.
  fs::remove(netmail);
  fs::rename(site() / "netmail.sqd.kept", netmail);
  r = kelvor({"staging", "deliver"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "\nKelvor: 2 undelivered copies from an earlier run will be delivered at the end of "
            "this run.\n\nKelvor: writing my messages ...\n"
            "\nmsg/kelvor: no copy waits for delivery\n");
  EXPECT_EQ(host_test::subjects(read_area(site() / "msg" / "sysop")),
            "Question for the sysop;Link outage tonight;");
  EXPECT_EQ(host_test::subjects(read_area(site() / "msg" / "fido_ads")),
            "FOR SALE: two 2400 baud modems;");
}

// A delivery waits for a toss that holds the site, and another delivery for one that holds the
// staging area; then it gives up, touching nothing.
TEST_F(ToolStaging, DeliverStaysOutOfAnotherRunsWay) {
  fs::remove(site() / "msg" / "sysop.sqd");
  for (const char* lock : {"SQUISH.CFG.lock", "msg/kelvor.lock"}) write_file(site() / lock, "");
  const auto before = snapshot(site());
  for (const char* lock : {"SQUISH.CFG.lock", "msg/kelvor.lock"}) {
    SCOPED_TRACE(lock);
    std::optional<kelvor::msgbase::file_lock> held;
    std::string why;
    ASSERT_EQ(kelvor::msgbase::file_lock::take((site() / lock).string(), 0, held, why),
              kelvor::msgbase::file_lock::outcome::held);
    const run_result r =
        host_test::run_in(site(), host_test::bin("kelvor"),
                          {"-c", "SQUISH.CFG", "staging", "deliver"}, {"KELVOR_LOCK_WAIT=0"});
    EXPECT_EQ(r.status, 75);
    EXPECT_NE(r.err.find(std::string(lock) + " is locked"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(site()), before);
  }
  EXPECT_EQ(kelvor({"staging", "deliver"}).status, 0);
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
            "copies that can be read whole and wait for delivery:\n" +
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
