// explain and dry-run against what the module does: the same packets are explained, dry-run and
// then tossed by the tosser with the module; every area must hold exactly the messages (by
// MSGID) that the explanation puts there, originals and copies, and the module's statistic must
// give the dry run's counts. On the example site, and on a few thousand generated messages with
// a generated rule file in which rules overlap, so that the precedence decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "json_value.h"
#include "tool_fixture.h"

namespace tool_test {
namespace {

using testing_support::write_file;

// MSGIDs by area tag, sorted.
using area_contents = std::map<std::string, std::vector<std::string>>;

std::string msgid_of(const std::string& ctrl) {
  const std::string key = "\x01MSGID: ";
  const std::size_t at = ctrl.find(key);
  if (at == std::string::npos) return "(none)";
  const std::size_t start = at + key.size();
  return ctrl.substr(start, ctrl.find('\x01', start) - start);
}

// Every area line of SQUISH.CFG: tag and path.
std::vector<std::pair<std::string, std::string>> areas_of(const std::string& squish_cfg) {
  std::vector<std::pair<std::string, std::string>> areas;
  std::istringstream lines(squish_cfg);
  std::string keyword, tag, path;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    if (!(words >> keyword >> tag >> path) || keyword.find("AREA") == std::string::npos) continue;
    if (tag != "KELVOR") areas.emplace_back(tag, path);
  }
  return areas;
}

area_contents stored(const fs::path& site) {
  area_contents out;
  for (const auto& [tag, path] : areas_of(testing_support::read_file(site / "SQUISH.CFG"))) {
    for (const auto& m : host_test::read_area(site / path)) out[tag].push_back(msgid_of(m.ctrl));
  }
  for (auto& [tag, ids] : out) std::sort(ids.begin(), ids.end());
  return out;
}

// Where each explained message and its copy would be.
area_contents explained(const std::vector<json_value>& messages) {
  area_contents out;
  for (const json_value& m : messages) {
    const std::string id = m["msgid"].is_null() ? "(none)" : m["msgid"].text;
    if (m["stored"].truth) out[m["area"].text].push_back(id);
    if (!m["destination"].is_null()) out[m["destination"]["tag"].text].push_back(id);
  }
  for (auto& [tag, ids] : out) std::sort(ids.begin(), ids.end());
  return out;
}

// "2 messages killed" in the module's statistic: 2.
unsigned long statistic(const std::string& out, const std::string& what) {
  for (const std::string& form : {" message " + what + "\n", " messages " + what + "\n"}) {
    const std::size_t at = out.find(form);
    if (at == std::string::npos) continue;
    const std::size_t start = out.rfind('\n', at) + 1;
    return std::stoul(out.substr(start, at - start));
  }
  ADD_FAILURE() << "no count of " << what << " in\n" << out;
  return 0;
}

class ToolAgreesWithModule : public example_site {
 protected:
  // Explains, dry-runs and tosses the inbound; compares the three. Returns the explanation.
  std::vector<json_value> agree(std::size_t messages) {
    const run_result explain = kelvor({"explain", "--json", "inbound"});
    EXPECT_EQ(explain.status, 0) << explain.err;
    std::vector<json_value> each = parse_json_lines(explain.out);
    EXPECT_EQ(each.size(), messages);
    const run_result dry = kelvor({"dry-run", "--json", "inbound"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    const json_value counts = parse_json(dry.out.substr(0, dry.out.size() - 1));
    EXPECT_EQ(counts["messages"].count(), messages);

    const run_result tossed = toss();
    EXPECT_EQ(tossed.status, 0) << tossed.out << tossed.err;
    EXPECT_EQ(stored(site()), explained(each));
    for (const char* what : {"moved", "killed", "copied", "readdressed"}) {
      SCOPED_TRACE(what);
      EXPECT_EQ(statistic(tossed.out, what), counts[what].count());
    }
    EXPECT_EQ(statistic(tossed.out, "totaly processed"), messages);
    // Every message of the explanation is also in the dry run's rule counts.
    unsigned long acted = 0;
    for (const json_value& m : each) acted += m["rule"].is_null() ? 0 : 1;
    unsigned long taken = 0;
    for (const json_value& rule : counts["rules"].items) taken += rule["taken"].count();
    EXPECT_EQ(taken, acted);
    return each;
  }
};

TEST_F(ToolAgreesWithModule, OnTheExampleSite) {
  const std::vector<json_value> each = agree(10);
  // Each rule of the example acts on the message the README says it does.
  std::string decisions;
  for (const json_value& m : each) {
    decisions += m["action"].is_null()
                     ? std::string("-;")
                     : m["action"].text + " " + std::to_string(m["rule"]["line"].count()) + ";";
  }
  EXPECT_EQ(decisions, "-;COPY 18;MOVE 36;KILL 43;-;KILL 49;-;READDRESS 10;COPY 26;-;");
}

// Rules for the generated load (pktgen): echomail in BENCH.01 to BENCH.05, of which SQUISH.CFG
// lacks BENCH.05 (its messages go to the bad area), subjects "Bench message I topic Tkk" with
// kk = I % 40, texts "... message number I, padding.", netmail to "Bench User k", k = I % 10.
std::string generated_rules() {
  std::string rules;
  for (int k = 0; k < 40; ++k) {
    const std::string topic = (k < 10 ? "T0" : "T") + std::to_string(k);
    switch (k % 5) {
      case 0:
        rules += "KILL {\nORGAREA: BENCH.0" + std::to_string(k % 4 + 1) + "\nSUBJ: topic " + topic +
                 "\n}\n";
        break;
      case 1:
        rules +=
            "MOVE {\nORGAREA: ALLECHO !BENCH.02\nSUBJ: topic " + topic + "\nNEWAREA: ARCHIVE\n}\n";
        break;
      case 2:
        rules += "COPY {\nORGAREA: ALLECHO\nSUBJ: " + topic + "\nNEWAREA: SYSOP\nOPTION: k\n}\n";
        break;
      case 3:
        rules += "COPY {\nORGAREA: BAD\nBODY: number 1" + std::to_string(k) +
                 "\nNEWAREA: ARCHIVE\nOPTION: k\n}\n";
        break;
      default:
        rules += "KILL {\nORGAREA: ALLECHO\nFROM: Load Gen*@2:5000/1\nSUBJ: message 1" +
                 std::to_string(k) + "?\n}\n";
        break;
    }
  }
  // Wider rules that compete with the ones above: the precedence decides.
  rules += "MOVE {\nORGAREA: BENCH\nSUBJ: topic T1\nNEWAREA: ARCHIVE\n}\n";
  rules += "COPY {\nORGAREA: ALLECHO\nBODY: number 2?3,\nNEWAREA: SYSOP\n}\n";
  rules += "COPY {\nORGAREA: BAD\nBODY: AREA:BENCH\nNEWAREA: SYSOP\nOPTION: c\n}\n";
  rules += "READDRESS {\nORGAREA: ALLNET\nTO: Bench User 3@2:5000/2\nNEWTOADDR: 2:5000/9\n}\n";
  rules +=
      "READDRESS {\nORGAREA: ALLNET\nTO: Bench User 7@2:5000\nNEWTOADDR: 2:5000/7\n"
      "NEWAREA: NETMAIL\n}\n";
  rules +=
      "COPY {\nORGAREA: ALLNET\nTO: Bench User\nSUBJ: topic T1\nNEWAREA: SYSOP\nOPTION: c\n}\n";
  rules += "MOVE {\nORGAREA: ALLNET\nBODY: number 2\nNEWAREA: ARCHIVE\nNEWATTRIB: l\n}\n";
  rules += "KILL {\nORGAREA: ALLNET\nTO: Bench User 9\n}\n";
  return rules;
}

TEST_F(ToolAgreesWithModule, OnThousandsOfGeneratedMessages) {
  constexpr std::size_t count = 2400;
  for (const auto& entry : fs::directory_iterator(site() / "inbound")) fs::remove(entry.path());
  const run_result made = host_test::run_in(
      site(), host_test::bin("pktgen"),
      {"inbound", std::to_string(count), "--areas", "5", "--per-packet", "500", "--text", "300"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string squish =
      "ADDRESS 2:5000/2\nFEATURE lib/libkelvor32.so\nNETAREA NETMAIL msg/netmail\n"
      // Readdressed netmail without NEWAREA goes to the first area, from the end, whose tag
      // begins with NETMAIL: this one.
      "LOCALAREA NETMAIL.SAVE msg/netsave\n"
      "BADAREA BAD msg/bad\nLOCALAREA SYSOP msg/sysop\nLOCALAREA ARCHIVE msg/archive\n"
      "LOCALAREA KELVOR msg/kelvor\n";
  for (int k = 1; k <= 4; ++k) {
    squish += "ECHOAREA BENCH.0" + std::to_string(k) + " msg/bench" + std::to_string(k) + "\n";
  }
  write_file(site() / "SQUISH.CFG", squish);
  write_file(site() / "KELVOR.CFG", generated_rules());
  agree(count);
}

}  // namespace
}  // namespace tool_test
