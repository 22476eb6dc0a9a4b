// kelvor check on a table of rule files: the module's own errors with their lines, the traps it
// warns of (and the near misses it must not warn of), the exit status of each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_value.h"
#include "tool_fixture.h"

namespace tool_test {
namespace {

using testing_support::write_file;

// Runs the built kelvor with its check command in a scratch site and compares standard output,
// exit status and standard error with what is expected. Most of the work is a table: check_cases()
// gives the rows, and one loop writes each row's SQUISH.CFG and KELVOR.CFG into the site, runs the
// command and compares. The rows share that one site, so the loop sets both files anew for each of
// them. Two further tests read the findings as JSON and try command lines that must end in the
// usage text.
struct check_case {
  const char* name;
  // "(example)" stands for the example site's own rule file; text other than these two marks is
  // written to the file as it is.
  std::string kelvor_cfg;  // "(missing)": no KELVOR.CFG
  // The whole of standard output with its closing count, so a warning too many fails the row just
  // as a missing one does.
  std::string out;
  // 0 without a finding, 1 with warnings only, 2 when the rule files give an error.
  int status;
  // Last and with a default, so that a row can leave it out.
  std::string squish_cfg = {};  // empty: the example site's
};

const std::string example_areas =
    "ADDRESS 2:240/1\n"
    "NETAREA NETMAIL msg/netmail\n"
    "BADAREA BAD_MSGS msg/bad\n"
    "ECHOAREA FIDO.TEST msg/fido_test\n"
    "ECHOAREA FIDO.ADS msg/fido_ads\n"
    "ECHOAREA LOCAL.CHAT msg/local_chat\n"
    "LOCALAREA SYSOP msg/sysop\n";

std::vector<check_case> check_cases() {
  return {
      {"the example site moves into an echo area", "(example)",
       "KELVOR.CFG:39: warning: NEWAREA: FIDO.ADS is an ECHOAREA: the tosser sends the copy to "
       "that echo's links when it scans\n"
       "kelvor check: 6 rules, 1 warning\n",
       1},
      {"clean, READDRESS into the netmail area it watches",
       "COPY {\nORGAREA: ALLECHO\nTO: Sysop\nNEWAREA: SYSOP\n}\n"
       "READDRESS {\nORGAREA: ALLNET\nTO: Jane@2:240/1.7\nNEWTOADDR: 2:240/1.8\nNEWAREA: "
       "NETMAIL\n}\n",
       "kelvor check: 2 rules, 0 warnings\n", 0},
      {"a wider rule tried first, and near misses",
       // Tried in this order: COPY 1, MOVE 7, KILL 22, KILL 18, KILL 13. Only KILL 13 is
       // covered: MOVE 7 watches more areas than COPY 1, KILL 22 lacks COPY 1's FROM, KILL 18
       // watches more areas than all.
       "COPY {\nORGAREA: FIDO.TEST\nSUBJ: sale\nFROM: Joe\nNEWAREA: SYSOP\n}\n"
       "MOVE {\nORGAREA: ALLECHO\nSUBJ: for sale\nFROM: Joe Sysop\nNEWAREA: SYSOP\n}\n"
       "KILL {\nORGAREA: FIDO.TEST\nSUBJ: sale!\nFROM: Joe*\n}\n"
       "KILL {\nORGAREA: ALLECHO\nSUBJ: ?ale\n}\n"
       "KILL {\nORGAREA: FIDO.TEST\nSUBJ: cheap sale\nATTRIB: p\n}\n",
       "KELVOR.CFG:13: warning: this rule never acts: the rule at line 1 is tried first and takes "
       "every message that this one matches\n"
       "kelvor check: 5 rules, 1 warning\n",
       1},
      {"an origin area whose tag begins another area's tag watches that area too",
       "COPY {\nORGAREA: NETMAIL.SAVE\nSUBJ: report\nNEWAREA: SYSOP\n}\n"
       "COPY {\nORGAREA: NETMAIL !NETMAIL.SAVE\nSUBJ: report\nNEWAREA: SYSOP\n}\n",
       "KELVOR.CFG:1: warning: this rule never acts: the rule at line 6 is tried first and takes "
       "every message that this one matches\n"
       "kelvor check: 2 rules, 1 warning\n",
       1, example_areas + "LOCALAREA NETMAIL.SAVE msg/netsave\nLOCALAREA KELVOR msg/kelvor\n"},
      {"a duplicate block: the later one is tried first",
       "KILL {\nORGAREA: FIDO.TEST\nFROM: Spam Robot\n}\nKILL {\nORGAREA: FIDO.TEST\nFROM: Spam "
       "Robot\n}\n",
       "KELVOR.CFG:1: warning: this block repeats the block at line 5, which is tried first: it "
       "never acts\n"
       "kelvor check: 2 rules, 1 warning\n",
       1},
      {"destination among the origins and an echo area",
       "COPY {\nORGAREA: FIDO.TEST FIDO.ADS\nSUBJ: sale\nNEWAREA: FIDO.ADS\n}\n",
       "KELVOR.CFG:4: warning: NEWAREA: FIDO.ADS is one of the rule's origin areas: the copy goes "
       "into an area the rule watches\n"
       "KELVOR.CFG:4: warning: NEWAREA: FIDO.ADS is an ECHOAREA: the tosser sends the copy to "
       "that echo's links when it scans\n"
       "kelvor check: 1 rule, 2 warnings\n",
       1},
      {"KILL and MOVE whose filters match anything",
       "KILL {\nORGAREA: LOCAL.CHAT\nFROM: *\n}\n"
       "MOVE {\nORGAREA: FIDO.TEST\nSUBJ: *\nBODY: **\nNEWAREA: SYSOP\n}\n"
       "COPY {\nORGAREA: FIDO.TEST\nSUBJ: *\nNEWAREA: SYSOP\n}\n"
       "KILL {\nORGAREA: LOCAL.CHAT\nFROM: ?*\n}\n",
       "KELVOR.CFG:1: warning: this KILL takes every message of its origin areas: its filters "
       "match any text\n"
       "KELVOR.CFG:5: warning: this rule never acts: the rule at line 11 is tried first and takes "
       "every message that this one matches\n"
       "KELVOR.CFG:5: warning: this MOVE takes every message of its origin areas: its filters "
       "match any text\n"
       "kelvor check: 4 rules, 3 warnings\n",
       1},
      {"values that never match what they seem to",
       "COPY {\nORGAREA: ALLECHO\nFROM: Joe Sysop \nNEWAREA: SYSOP\n}\n"
       "COPY {\nORGAREA: ALLECHO\nTO:  Sysop\nNEWAREA: SYSOP\n}\n"
       "KILL {\nORGAREA: ALLNET\nTO: \xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD@2:240/*.7\nFROM: Jo*e\n}\n"
       "KILL {\nORGAREA: ALLECHO\nFROM: Jo*e@2:*/5\nSUBJ: a*b \n}\n",
       "KELVOR.CFG:3: warning: FROM: \"Joe Sysop \" ends with a blank, which is part of the "
       "pattern: \"Joe Sysop\" does not match it\n"
       "KELVOR.CFG:8: warning: TO: \" Sysop\" begins with a blank (one blank after the keyword is "
       "all it takes), which is part of the pattern\n"
       "KELVOR.CFG:13: warning: TO: \"\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD\" holds letters outside "
       "A-Z: they only match in the same letter case\n"
       "KELVOR.CFG:13: warning: TO: address \"2:240/*.7\" has a '*' before its end: it matches "
       "nothing\n"
       "KELVOR.CFG:14: warning: FROM: \"Jo*e\" has a '*' before its end: it matches nothing\n"
       // In echomail the sender's address is looked for anywhere: its '*' is a wildcard.
       "KELVOR.CFG:18: warning: FROM: \"Jo*e\" has a '*' before its end: it matches nothing\n"
       "KELVOR.CFG:19: warning: SUBJ: \"a*b \" ends with a blank, which is part of the pattern: "
       "\"a*b\" does not match it\n"
       "kelvor check: 4 rules, 7 warnings\n",
       1},
      {"READDRESS without NEWAREA into an area that is no netmail area",
       "READDRESS {\nORGAREA: ALLNET\nTO: Jane Point@2:240/1.7\nNEWTOADDR: 2:240/1.8\n}\n",
       "KELVOR.CFG:1: warning: READDRESS without NEWAREA: netmail in NETMAIL is readdressed into "
       "NETMAIL.SAVE (msg/netsave), which is no NETAREA: it is the first area, counted from the "
       "end of SQUISH.CFG, whose tag begins with NETMAIL\n"
       "kelvor check: 1 rule, 1 warning\n",
       1, example_areas + "LOCALAREA NETMAIL.SAVE msg/netsave\nLOCALAREA KELVOR msg/kelvor\n"},
      {"SQUISH.CFG: paths in two letter cases, the staging area as an echo area",
       "COPY {\nORGAREA: ALLECHO\nTO: Sysop\nNEWAREA: SYSOP\n}\n",
       "SQUISH.CFG:9: warning: the paths msg/sysop and msg/SYSOP in SQUISH.CFG differ only in "
       "letter case; copies for them cannot be told apart and are not delivered there.\n"
       "SQUISH.CFG:10: warning: the staging area KELVOR is declared as an ECHOAREA: a tosser that "
       "scans its echo areas sends the copies waiting there to links; declare it as a LOCALAREA\n"
       "kelvor check: 1 rule, 2 warnings\n",
       1,
       example_areas + "; a second name for the sysop's area\nLOCALAREA SAVE msg/SYSOP\n"
                       "ECHOAREA KELVOR msg/kelvor\n"},
      {"error: an unknown keyword", "COPY {\nORGAREA: ALLECHO\nFORM: Joe\n}\n",
       "KELVOR.CFG:3: error: unknown keyword in line 3 detected. Please correct the problem.\n"
       "kelvor check: 1 error; the module would stay inactive\n",
       2},
      {"error: a block incomplete for its action", "COPY {\nORGAREA: ALLECHO\nTO: Sysop\n}\n",
       "KELVOR.CFG:4: error: illegal COPY definition in KELVOR.CFG. Problem seams to be in COPY "
       "definition which ends in line 4\n"
       "kelvor check: 1 error; the module would stay inactive\n",
       2},
      {"error: a missing brace names the line before the next block",
       "KILL {\nORGAREA: ALLECHO\nFROM: Spam\nKILL {\n",
       "KELVOR.CFG:3: error: missing '}' in KELVOR.CFG line 3. Aborting. Please correct the "
       "problem.\n"
       "kelvor check: 1 error; the module would stay inactive\n",
       2},
      {"error: no KELVOR.CFG", "(missing)",
       "KELVOR.CFG: error: Couldn't open KELVOR.CFG KELVOR.CFG.\n"
       "kelvor check: 1 error; the module would stay inactive\n",
       2},
      {"error: no staging area in SQUISH.CFG",
       "COPY {\nORGAREA: ALLECHO\nTO: x\nNEWAREA: SYSOP\n}\n",
       "SQUISH.CFG: error: No KELVORAREA in SQUISH.CFG. Please add the following line in "
       "SQUISH.CFG: LOCALAREA KELVOR [path and rootname of area(8 letters)] -$. Example: "
       "LOCALAREA KELVOR D:\\MSG\\KELVOR -$\n"
       "kelvor check: 1 error; the module would stay inactive\n",
       2, example_areas},
  };
}

// Googletest builds a new fixture for each TEST_F, so each test starts from a fresh copy of the
// example site and may overwrite its files.
class ToolCheck : public example_site {};

TEST_F(ToolCheck, EachRuleFileGivesItsFindingsAndStatus) {
  // Both example files are read before the loop because the rows overwrite them. Read inside it, a
  // row that asks for the example would get the text the row before had left.
  const std::string example_squish = testing_support::read_file(site() / "SQUISH.CFG");
  const std::string example_kelvor = testing_support::read_file(site() / "KELVOR.CFG");
  for (const check_case& c : check_cases()) {
    // Names the row in a failure. The checks below are EXPECTs, so one failing row does not keep
    // the later ones from running.
    SCOPED_TRACE(c.name);
    write_file(site() / "SQUISH.CFG", c.squish_cfg.empty() ? example_squish : c.squish_cfg);
    // Takes away the file of the row before, or the "(missing)" row would find one. Removing a
    // file that isn't there is no error for fs::remove, so a row that follows "(missing)" gets
    // through as well.
    fs::remove(site() / "KELVOR.CFG");
    if (c.kelvor_cfg != "(missing)") {
      write_file(site() / "KELVOR.CFG",
                 c.kelvor_cfg == "(example)" ? example_kelvor : c.kelvor_cfg);
    }
    // The helper puts "-c SQUISH.CFG" before the command and runs it inside the site.
    const run_result r = kelvor({"check"});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    // Even a refused rule file is reported on standard output; standard error stays empty for all
    // rows.
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ToolCheck, JsonListsEveryFinding) {
  // The quotes around sale belong to the pattern, and so does the blank after them. The message
  // puts its own quotes around that value, hence the doubled ones expected below, which also have
  // to survive the JSON escaping. FIDO.ADS is not among the origins, so the destination gives one
  // finding, not two.
  write_file(site() / "KELVOR.CFG",
             "COPY {\nORGAREA: FIDO.TEST\nSUBJ: \"sale\" \nNEWAREA: FIDO.ADS\n}\n");
  run_result r = kelvor({"check", "--json"});
  EXPECT_EQ(r.status, 1);
  // Cuts the output's last character off before parsing. On empty output size() - 1 wraps to a
  // huge count, which substr clips to an empty string.
  const json_value findings = parse_json(r.out.substr(0, r.out.size() - 1));
  // An ASSERT, since the items are indexed below and a shorter list would be read past its end.
  ASSERT_EQ(findings.items.size(), 2u);
  const json_value& blank = findings.items[0];
  EXPECT_EQ(blank["file"].text, "KELVOR.CFG");
  EXPECT_EQ(blank["line"].count(), 3u);
  EXPECT_EQ(blank["severity"].text, "warning");
  EXPECT_EQ(blank["code"].text, "trailing-blank");
  EXPECT_EQ(blank["message"].text,
            "SUBJ: \"\"sale\" \" ends with a blank, which is part of the pattern: \"\"sale\"\" "
            "does not match it");
  EXPECT_EQ(findings.items[1]["code"].text, "destination-echoarea");

  write_file(site() / "KELVOR.CFG", "COPY {\n");
  r = kelvor({"check", "--json"});
  EXPECT_EQ(r.status, 2);
  // An error still comes as a list with one item, in the same form as a warning; only the severity
  // and the exit status differ.
  const json_value refused = parse_json(r.out.substr(0, r.out.size() - 1));
  ASSERT_EQ(refused.items.size(), 1u);
  EXPECT_EQ(refused.items[0]["severity"].text, "error");
  EXPECT_EQ(refused.items[0]["line"].count(), 1u);
  EXPECT_EQ(refused.items[0]["message"].text,
            "missing '}' in KELVOR.CFG in line 1. Aborting. Please correct the problem.");
}

// Status 64 keeps a wrong command line apart from the 0, 1 and 2 that a check gives.
TEST_F(ToolCheck, BadCommandLinesAreRefusedWithUsage) {
  // Some lists are close to valid ones: staging takes --json with list but not with deliver. The
  // empty list still runs with "-c SQUISH.CFG", so it tests a missing command rather than a call
  // without arguments.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"check", "extra"},
                                             {"explain"},
                                             {"explain", "--message", "0", "inbound"},
                                             {"dry-run", "--message", "2", "inbound"},
                                             {"staging", "flush"},
                                             {"staging", "deliver", "--json"},
                                             {"check", "--verbose"},
                                             {"frobnicate"},
                                             {}}) {
    // args[0] must not be read from the empty list. Lists with the same first word share a label.
    SCOPED_TRACE(args.empty() ? std::string("(none)") : args[0]);
    const run_result r = kelvor(args);
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, "");
    // 14 is the length of "usage: kelvor " with its last blank. Shorter output makes substr return
    // less and the comparison fail, without an exception.
    EXPECT_EQ(r.err.substr(0, 14), "usage: kelvor ");
  }
}

}  // namespace
}  // namespace tool_test
