// What the reading commands do not do, and what they do with bad input: check, explain, dry-run
// and staging list leave every file of the site as it was; a damaged packet, a missing file, a
// folder named like a packet or a faulty configuration is named with its offset or line and
// ends with a non-zero status, the messages before the damage still shown; bytes of a packet
// that JSON cannot carry as they are come out escaped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_value.h"
#include "tool_fixture.h"

namespace tool_test {
namespace {

using testing_support::read_file;
using testing_support::write_file;

class ToolReading : public example_site {};

TEST_F(ToolReading, ReadingCommandsWriteNothing) {
  // Copies waiting after a failed delivery, and a fresh inbound beside them.
  fs::create_directory(site() / "msg" / "sysop.sqd");
  ASSERT_EQ(toss().status, 1);
  make_inbound();
  const auto before = snapshot(site());
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"check"},
           {"check", "--json"},
           {"explain", "inbound"},
           {"explain", "--json", "--message", "2", "inbound"},
           {"dry-run", "inbound"},
           {"dry-run", "--json", "inbound/00000001.pkt", "inbound"},
           {"staging"}}) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const run_result r = kelvor(args);
    EXPECT_LE(r.status, 1) << r.err;
    EXPECT_EQ(snapshot(site()), before);
  }
}

TEST_F(ToolReading, BadInputIsNamedAndTheRestStillShown) {
  // Message 3 of the first packet cut short: the file ends inside its text.
  const std::string packet = read_file(site() / "inbound" / "00000001.pkt");
  const std::size_t cut = packet.find("Both work fine");
  ASSERT_NE(cut, std::string::npos);
  const std::size_t text = packet.rfind("AREA:", cut);
  write_file(site() / "inbound" / "00000001.pkt", packet.substr(0, cut + 10));
  fs::create_directory(site() / "inbound" / "folder.pkt");
  const auto before = snapshot(site());

  const run_result dry = kelvor({"dry-run", "inbound", "inbound/missing.pkt"});
  EXPECT_EQ(dry.status, 1);
  const std::string damage =
      "kelvor: packet inbound/00000001.pkt is damaged at offset " + std::to_string(text) +
      ": message text runs to the end of the file; 2 messages before the damage read\n";
  const std::string not_packets =
      "kelvor: inbound/folder.pkt is a directory, not a packet\n"
      "kelvor: cannot read inbound/missing.pkt: No such file or directory\n";
  EXPECT_EQ(dry.err, not_packets + damage);
  // Both messages before the damage and the three of the other packets are counted.
  EXPECT_NE(dry.out.find("\n5 messages in 3 packets: 2 copied, 0 moved, 0 killed, 1 readdressed\n"),
            std::string::npos)
      << dry.out;

  const run_result explain = kelvor({"explain", "--json", "inbound/00000001.pkt"});
  EXPECT_EQ(explain.status, 1);
  EXPECT_EQ(explain.err, damage);
  EXPECT_EQ(parse_json_lines(explain.out).size(), 2u);
  EXPECT_EQ(snapshot(site()), before);
}

TEST_F(ToolReading, FaultyConfigurationStopsEveryCommandBeforeAnyMessage) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string kelvor_cfg;
    std::string err;
  } cases[] = {
      {"block without its brace",
       {"-c", "SQUISH.CFG"},
       "KILL\n",
       "KELVOR.CFG:1: error: missing '{' in KELVOR.CFG in line 1.\n"},
      {"no SQUISH.CFG",
       {"-c", "ELSEWHERE.CFG"},
       "",
       "ELSEWHERE.CFG: error: Couldn't open Squish.Cfg at ELSEWHERE.CFG.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.kelvor_cfg.empty()) write_file(site() / "KELVOR.CFG", c.kelvor_cfg);
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"explain", "inbound"}, {"dry-run", "inbound"}, {"staging"}, {"staging", "deliver"}}) {
      SCOPED_TRACE(command[0]);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), command.begin(), command.end());
      const run_result r = host_test::run_in(site(), host_test::bin("kelvor"), args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.err);
    }
  }
  EXPECT_FALSE(fs::exists(site() / "msg" / "kelvor.sqd"));
}

TEST_F(ToolReading, PacketBytesThatJsonCannotCarryComeOutEscaped) {
  for (const auto& entry : fs::directory_iterator(site() / "inbound")) fs::remove(entry.path());
  host_test::make_packet(site() / "inbound", "00000009.pkt",
                         "packet 2+ 2:240/5 2:240/1\n"
                         "message\nfrom J\xF6rg \"Q\" Back\\slash\nto All\n"
                         "subject Gr\xFC\xDF"
                         "e\x7F\norig 240/5\ndest 240/1\ntext\n"
                         "AREA:FIDO.TEST\n^AMSGID: 2:240/5 \xE9t\xE9\nHello\n.\n");
  const run_result r = kelvor({"explain", "--json", "inbound"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"from\":\"J\\u00F6rg \\\"Q\\\" Back\\\\slash\""), std::string::npos);
  const std::vector<json_value> each = parse_json_lines(r.out);
  ASSERT_EQ(each.size(), 1u);
  EXPECT_EQ(each[0]["subject"].text,
            "Gr\xFC\xDF"
            "e\x7F");
  EXPECT_EQ(each[0]["msgid"].text, "2:240/5 \xE9t\xE9");
  // The text that BODY: was compared with ends with its carriage return.
  EXPECT_NE(r.out.find("\"text\":\"Hello\\u000D\""), std::string::npos);
  bool body = false;
  for (const json_value& t : each[0]["tried"].items) {
    body = body || (t["failed"]["test"].text == "BODY" && t["failed"]["text"].text == "Hello\r");
  }
  EXPECT_TRUE(body);
}

}  // namespace
}  // namespace tool_test
