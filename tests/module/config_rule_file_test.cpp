// Reading KELVOR.CFG: every refusal with its exact output and line number, the values that the
// statements take from their lines, and the order of the rules afterwards.
#include <cstdio>
#include <string>
#include <vector>

#include "config_fixture.h"

namespace {

using testing_support::config_test;
using testing_support::render_rule;
using testing_support::sample_squish_cfg;

// Each search starts again at the front of the text, so dir must not contain the mark itself or
// the loop would not end. The 5 is the length of the mark and has to change with it.
std::string replace_dir(std::string text, const std::string& dir) {
  const std::string mark = "{dir}";
  for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

// One KELVOR.CFG that read_config must refuse, with the complete output it prints for it.
struct refused_case {
  const char* name;
  std::string kelvor_cfg;  // "(missing)" leaves the file out
  // May contain {dir}, which the test replaces by the scratch directory, as that path is known
  // only at run time.
  std::string expected;
  // The default declares the staging area and areas of several types. A case with its own text
  // must declare LOCALAREA KELVOR too, or the refusal would come from SQUISH.CFG before any rule
  // is judged.
  const char* squish_cfg = sample_squish_cfg;
};

const std::string please = "Please correct the problem.\n";

// The line is that of the closing brace, where the block is judged as a whole, and not that of the
// statement at fault. The text ends without a line feed and keeps the spelling of the program's
// message, since the comparison is exact.
std::string illegal(const std::string& action, unsigned line) {
  return "\nKelvor: illegal " + action + " definition in KELVOR.CFG\nProblem seams to be in " +
         action + " definition which ends in line " + std::to_string(line);
}

std::string control(unsigned byte, unsigned line) {
  // With a two-digit byte and a ten-digit line number the message takes 61 characters and its NUL,
  // so 64 are enough.
  char text[64];
  std::snprintf(text, sizeof text, "\nKelvor: control character 0x%02X in line %u detected.\n",
                byte, line);
  return text + please;
}

std::vector<refused_case> refused_cases() {
  const std::string copy_head = "COPY {\nORGAREA: FIDO.GER\n";
  const std::string long_comment = ";" + std::string(254, 'x');
  // Built with a length, because a NUL inside a literal would end the text when it is appended as
  // a C string.
  const std::string nul(1, '\0');
  return {
      {"no file", "(missing)", "\nKelvor: Couldn't open KELVOR.CFG {dir}/KELVOR.CFG.\n"},
      {"statement outside a block", "ORGAREA: FIDO\n", "\nKelvor: unknown statement in line 1.\n"},
      {"stray brace after skipped lines", "; rules\n\n   % off\n}\n",
       "\nKelvor: unknown statement in line 4.\n"},
      {"brace glued to the keyword", "COPY{ ORGAREA: FIDO\n",
       "\nKelvor: unknown statement in line 1.\n"},
      {"brace on the next line", "COPY\n{\n", "\nKelvor: missing '{' in KELVOR.CFG in line 1.\n"},
      {"no brace behind the keyword", "\nKILL x{\n",
       "\nKelvor: missing '{' in KELVOR.CFG in line 2.\n"},
      {"blank then line end behind the keyword", "MOVE \n{\n",
       "\nKelvor: missing '{' in KELVOR.CFG in line 1.\n"},
      {"block keyword inside a block", copy_head + "\nMOVE {\n",
       "\nKelvor: missing '}' in KELVOR.CFG line 3.\nAborting. Please correct the problem.\n"},
      {"keyword and value not separated", "COPY {\nORGAREA:FIDO\n",
       "\nKelvor: unknown keyword in line 2 detected.\n" + please},
      {"end of file inside a block", copy_head + "\n; end",
       "\nKelvor: missing '}' in KELVOR.CFG in line 4.\n"
       "          Aborting. Please correct the problem.\n"},
      {"empty ORGAREA", "COPY {\nORGAREA:   \n",
       "\nKelvor: Empty ORGAREA definition in line 2 detected.\n" + please},
      {"exclusion first", "COPY {\nORGAREA: !FIDO* ALLECHO\n",
       "\nKelvor: unable to exclude from nothing !!! ORGAREA definition line 2.\n"},
      {"exclusion that removes nothing", "COPY {\nORGAREA: OTHER\nORGAREA: !FIDO\n",
       "\nKelvor: unknown exclude areatag in ORGAREA definition line 3.\n"},
      {"!ALLECHO is an exclusion by pattern", "COPY {\nORGAREA: ALLECHO !ALLECHO\n",
       "\nKelvor: unknown exclude areatag in ORGAREA definition line 2.\n"},
      {"origin pattern without area", "COPY {\nORGAREA: FIDO NOPE\n",
       "\nKelvor: unknown areatag in ORGAREA definition line 2.\n"},
      {"ALLECHO without echo areas", "COPY {\nORGAREA: ALLECHO\n",
       "\nKelvor: ALLECHO in line 2 not possible, no echoareas defined in SQIUSH.CFG.\n",
       "NETAREA NETMAIL n\nLOCALAREA KELVOR k\n"},
      {"ALLNET without netmail areas", "COPY {\nORGAREA: allnet\n",
       "\nKelvor: ALLNET in line 2 not possible, no netareas defind in SQUISH.CFG.\n",
       "ECHOAREA FIDO f\nLOCALAREA KELVOR k\n"},
      {"empty NEWAREA", "COPY {\nNEWAREA:\n",
       "\nKelvor: Empty NEWAREA definition in line 2 detected.\n" + please},
      {"NEWAREA takes no pattern", "COPY {\nNEWAREA: FIDO*\n",
       "\nKelvor: unknown areatag in NEWAREA definition line 2.\n"},
      {"NEWAREA cannot be the staging area", "COPY {\nNEWAREA: KELVOR\n",
       "\nKelvor: unknown areatag in NEWAREA definition line 2.\n"},
      {"empty FROM", "COPY {\nFROM:\n",
       "\nKelvor: Empty FROM definition in line 2 detected.\n" + please},
      {"TO with only a tab and '@'", "COPY {\nTO: \t@\n",
       "\nKelvor: Empty TO definition in line 2 detected.\n" + please},
      {"SUBJ with one blank", "COPY {\nSUBJ: \n",
       "\nKelvor: Empty SUBJ definition in line 2 detected.\n" + please},
      {"BODY with tabs", "COPY {\nBODY:\t\t\n",
       "\nKelvor: Empty BODY definition in line 2 detected.\n" + please},
      {"empty NEWTOADDR", "READDRESS {\nNEWTOADDR:",
       "\nKelvor: Empty NEWTOADDR definition in line 2 detected.\n" + please},
      {"OPTION with one blank", "COPY {\nOPTION: \n",
       "\nKelvor: Empty OPTION definition in line 2 detected.\n" + please},
      {"empty ATTRIB", "COPY {\nATTRIB:\n",
       "\nKelvor: Empty ATTRIB definition in line 2 detected.\n" + please},
      {"empty NEWATTRIB", "COPY {\nNEWATTRIB:\n",
       "\nKelvor: Empty NEWATTRIB definition in line 2 detected.\n" + please},
      {"OPTION letter", "COPY {\nOPTION: ck x\n",
       "\nKelvor: invalid OPTION flag in line 2 detected.\n" + please},
      {"ATTRIB letter", "COPY {\nATTRIB: pz\n",
       "\nKelvor: invalid ATTRIB flag in line 2 detected.\n" + please},
      {"NEWATTRIB letter", "COPY {\nNEWATTRIB: p,k\n",
       "\nKelvor: invalid NEWATTRIB flag in line 2 detected.\n" + please},
      {"NEWTOADDR with a blank before the colon", "READDRESS {\nNEWTOADDR: 2 :123/456\n",
       "\nKelvor: invalid NEWTOADDR address in line 2 detected.\n" + please},
      {"NEWTOADDR that is no address", "READDRESS {\nNEWTOADDR: Hub 7\n",
       "\nKelvor: invalid NEWTOADDR address in line 2 detected.\n" + please},
      {"NEWTOADDR without node", "READDRESS {\nNEWTOADDR: 2:123\n",
       "\nKelvor: invalid NEWTOADDR address in line 2 detected.\n" + please},
      {"COPY without filter", copy_head + "NEWAREA: OTHER\nOPTION: c\n}\n", illegal("COPY", 5)},
      {"MOVE without NEWAREA, later lines unread", "MOVE {\nORGAREA: FIDO\nSUBJ: x\n} end\n?\n",
       illegal("MOVE", 4)},
      {"KILL with NEWAREA", "KILL {\nORGAREA: FIDO\nSUBJ: x\nNEWAREA: OTHER\n}\n",
       illegal("KILL", 5)},
      {"KILL with NEWATTRIB", "KILL {\nORGAREA: FIDO\nSUBJ: x\nNEWATTRIB: k\n}\n",
       illegal("KILL", 5)},
      {"KILL whose exclusions removed every area",
       "KILL {\nORGAREA: FIDO.GER\nORGAREA: !FIDO\nSUBJ: x\n}\n", illegal("KILL", 5)},
      {"empty block", "\nCOPY {\n}\n", illegal("COPY", 3)},
      {"READDRESS from echo areas",
       "READDRESS {\nORGAREA: ALLECHO\nTO: Sysop@2:246/1\nNEWTOADDR: 2:246/2\n}\n",
       illegal("READDRESS", 5)},
      {"READDRESS from a bad-message area",
       "READDRESS {\nORGAREA: BAD\nTO: Sysop@2:246/1\nNEWTOADDR: 2:246/2\n}\n",
       illegal("READDRESS", 5)},
      {"READDRESS with TO but no address",
       "READDRESS {\nORGAREA: ALLNET\nTO: Sysop\nNEWTOADDR: 2:246/2\n}\n", illegal("READDRESS", 5)},
      {"READDRESS without NEWTOADDR", "READDRESS {\nORGAREA: ALLNET\nTO: Sysop@2:246/1\n}\n",
       illegal("READDRESS", 4)},
      {"READDRESS into an echo area",
       "READDRESS {\nORGAREA: ALLNET\nTO: Sysop@2:246/1\nNEWTOADDR: 2:246/2\nNEWAREA: "
       "OTHER\n}\n",
       illegal("READDRESS", 6)},
      // 300 characters: the comment's first 255 are one read, the remaining 45 another, which
      // opens a block; the line numbers count both reads.
      {"300-character line",
       long_comment + "COPY {" + std::string(39, ' ') + "\nORGAREA: FIDO\nNEWAREA: OTHER\n}\n",
       illegal("COPY", 5)},
      // 255 characters and the line feed: the line feed comes as a read of its own.
      {"255-character line", long_comment + "\n}\n", "\nKelvor: unknown statement in line 3.\n"},
      // Cut at the NUL, the name would be "Sy" and match far more than it says.
      {"NUL in a name", copy_head + "TO: Sy" + nul + "sop\nNEWAREA: OTHER\n}\n", control(0x00, 3)},
      {"escape in the ignored rest of a value", copy_head + "SUBJ: x\tnote \x1B[1m\n",
       control(0x1B, 3)},
      {"DEL in an origin pattern", "COPY {\nORGAREA: FIDO\x7F\n", control(0x7F, 2)},
      {"control byte before the keyword", "\x01; not a comment\n", control(0x01, 1)},
      {"NUL before the keyword", "; rules\n" + nul + "COPY {\n", control(0x00, 2)},
      {"last control byte", copy_head + "BODY: a\x1F" + "b\n", control(0x1F, 3)},
  };
}

// The first refusal ends the reading, so each case gets a file of its own and its output holds
// just one message.
TEST_F(config_test, EveryRefusalPrintsItsMessageWithItsLine) {
  for (const refused_case& c : refused_cases()) {
    SCOPED_TRACE(c.name);
    // Clears whatever the refused case before left behind, such as areas or rules read ahead of
    // the error.
    kelvor::config() = kelvor::configuration{};
    write("SQUISH.CFG", c.squish_cfg);
    // Without this the "(missing)" case would find a rule file of an earlier run. Removing a file
    // that does not exist is no error, so the first case passes here as well.
    std::filesystem::remove(dir.path() / "KELVOR.CFG");
    if (c.kelvor_cfg != "(missing)") write("KELVOR.CFG", c.kelvor_cfg);
    const auto [result, output] = read_config();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(output, replace_dir(c.expected, dir.path().string()));
  }
}

// One KELVOR.CFG that must be read without output, and the rule it must produce.
struct accepted_case {
  const char* name;
  std::string kelvor_cfg;
  // Compared as a single string, so a bit or text that a statement sets by mistake fails the case
  // as surely as one that is missing.
  std::string rule;  // render_rule of the front rule
};

// Supplies the target area that a COPY must have; lines has to bring an origin and at least one
// filter, or the closing brace would refuse the block. It must end with a line feed, otherwise the
// '}' would be joined to its last statement.
std::string copy_block(const std::string& lines) {
  return "COPY {\nNEWAREA: OTHER\n" + lines + "}\n";
}

// Filter bits add up over the statements: a FROM name alone gives 0x4, and name with address 0x44,
// which a later FROM without address leaves standing. ATTRIB letters follow the bit order of the
// NEWATTRIB case: p is the first, 0x1, k the eighth, 0x80, so pk gives 0x81. One blank behind the
// colon is dropped, so three blanks after OPTION still leave a value, though one without flags,
// while a single blank is refused as empty.
std::vector<accepted_case> accepted_cases() {
  // The shared start of the COPY cases; each appends its filter bits directly, so the blank at the
  // end is needed.
  const std::string copy = "action 0x2 filters ";
  // The tag is kept as the rule file spells it, which is why one case expects 'fido.ger', while
  // the path comes from the matching line in SQUISH.CFG.
  const std::string to_other = " newarea_tag 'OTHER' newarea_path 'd:\\msg\\other'";
  // An origin pattern matches from the start of a tag, so FIDO also takes FIDONET and FIDO.GER. A
  // trailing star needs at least one more character: !FIDO* removes those two and leaves FIDO
  // itself. Exclusions work on the origins collected so far, so FIDO.GER named behind !OTHER is
  // kept. The origins of one pattern stand in the order of SQUISH.CFG, the reverse of the area
  // table.
  return {
      {"name and address", copy_block("ORGAREA: FIDO\nFROM: Joe Sysop@2:246/1000\n"),
       copy + "0x44" + to_other +
           " from_name 'Joe Sysop' from_addr '2:246/1000' origins FIDO FIDONET FIDO.GER"},
      {"name alone", copy_block("ORGAREA: OTHER\nFROM: Joe Sysop\n"),
       copy + "0x4" + to_other + " from_name 'Joe Sysop' origins OTHER"},
      {"two blanks keep one", copy_block("ORGAREA: OTHER\nFROM:  Joe\n"),
       copy + "0x4" + to_other + " from_name ' Joe' origins OTHER"},
      {"blank before '@' stays in the name", copy_block("ORGAREA: OTHER\nTO: Joe @2:246/*\n"),
       copy + "0x22" + to_other + " to_name 'Joe ' to_addr '2:246/*' origins OTHER"},
      {"tab ends the name", copy_block("ORGAREA: OTHER\nFROM: Joe\t2:246/* more\n"),
       copy + "0x44" + to_other + " from_name 'Joe' from_addr '2:246/*' origins OTHER"},
      {"later FROM keeps the address", copy_block("ORGAREA: OTHER\nFROM: Joe@2:1/2\nFROM: Ann\n"),
       copy + "0x44" + to_other + " from_name 'Ann' from_addr '2:1/2' origins OTHER"},
      {"SUBJ up to a tab", copy_block("ORGAREA: OTHER\nSUBJ:  big sale\tignored\n"),
       copy + "0x8" + to_other + " subj ' big sale' origins OTHER"},
      {"BODY with CR-LF", copy_block("ORGAREA: OTHER\r\nBODY: *unsubscribe*\r\n"),
       copy + "0x1" + to_other + " body '*unsubscribe*' origins OTHER"},
      {"OPTION letters and blanks", copy_block("ORGAREA: OTHER\nSUBJ: x\nOPTION: C K\n"),
       copy + "0x8 options 0x3" + to_other + " subj 'x' origins OTHER"},
      {"OPTION of blanks only", copy_block("ORGAREA: OTHER\nSUBJ: x\nOPTION:   \n"),
       copy + "0x8" + to_other + " subj 'x' origins OTHER"},
      {"ATTRIB letters behind a tab unread", copy_block("ORGAREA: OTHER\nSUBJ: x\nATTRIB: pk\tx\n"),
       copy + "0x8 attrib 0x81" + to_other + " subj 'x' origins OTHER"},
      {"ATTRIB accumulates", copy_block("ORGAREA: OTHER\nSUBJ: x\nATTRIB: P\nattrib: u\n"),
       copy + "0x8 attrib 0x8001" + to_other + " subj 'x' origins OTHER"},
      {"every NEWATTRIB letter",
       copy_block("ORGAREA: OTHER\nSUBJ: x\nNEWATTRIB: pcrsfwoklhxqbtau\n"),
       copy + "0x8 newattrib 0xFFFF" + to_other + " subj 'x' origins OTHER"},
      {"keywords in any case, later NEWAREA wins",
       "Copy {\norgarea: other\nSubj: x\nnewarea: OTHER\nNewArea: fido.ger junk\n}\n",
       copy + "0x8 newarea_tag 'fido.ger' newarea_path 'd:\\msg\\fidoger' subj 'x' origins OTHER"},
      {"rest of the brace line ignored",
       "COPY { ORGAREA: NETMAIL\nORGAREA: OTHER\nNEWAREA: OTHER\nSUBJ: x\n}",
       copy + "0x8" + to_other + " subj 'x' origins OTHER"},
      {"ALLECHO with an exclusion", copy_block("ORGAREA: ALLECHO !FIDO*\nSUBJ: x\n"),
       copy + "0x8" + to_other + " subj 'x' origins FIDO OTHER"},
      {"ALLNET", copy_block("ORGAREA: ALLNET\nSUBJ: x\n"),
       copy + "0x8" + to_other + " subj 'x' origins NETMAIL NET2"},
      {"exclusion spares later tokens", copy_block("ORGAREA: OTHER !OTHER FIDO.GER\nSUBJ: x\n"),
       copy + "0x8" + to_other + " subj 'x' origins FIDO.GER"},
      {"areas named twice stay twice",
       copy_block("ORGAREA: FIDO.GER\nORGAREA: OTHER fido.g?r\nSUBJ: x\n"),
       copy + "0x8" + to_other + " subj 'x' origins FIDO.GER OTHER FIDO.GER"},
      {"pattern with trailing star", copy_block("ORGAREA: FIDO.*\nSUBJ: x\n"),
       copy + "0x8" + to_other + " subj 'x' origins FIDO.GER"},
      {"comments inside a block", copy_block("; note\nORGAREA: OTHER\n%SUBJ: y\nSUBJ: x\n"),
       copy + "0x8" + to_other + " subj 'x' origins OTHER"},
      {"READDRESS into a netmail area",
       "READDRESS {\nORGAREA: NET\nTO: Sysop@2:246/1\nNEWTOADDR: 2:246/2 Hub\nNEWAREA: net2\n}\n",
       "action 0x1 filters 0x22 newarea_tag 'net2' newarea_path 'd:\\msg\\net2' to_name 'Sysop' "
       "to_addr '2:246/1' newtoaddr '2:246/2 Hub' origins NETMAIL NET2"},
      {"KILL with ORGAREA and SUBJ", "KILL {\nORGAREA: FIDONET\nSUBJ: x\n}\n",
       "action 0x8 filters 0x8 subj 'x' origins FIDONET"},
      {"national letters in values, control bytes in comments",
       copy_block("; free: \x01\x7F" + std::string(1, '\0') +
                  "\nORGAREA: OTHER\nSUBJ: Gr\xE1\xFF\x80" + "e\n"),
       copy + "0x8" + to_other + " subj 'Gr\xE1\xFF\x80" + "e' origins OTHER"},
  };
}

// The configuration is not reset between cases. The KILL case follows a READDRESS, which sorts
// ahead of it, so it passes only if read_config drops the rules of the previous file.
TEST_F(config_test, StatementsTakeTheirValuesFromTheLine) {
  write("SQUISH.CFG", sample_squish_cfg);
  for (const accepted_case& c : accepted_cases()) {
    SCOPED_TRACE(c.name);
    write("KELVOR.CFG", c.kelvor_cfg);
    const auto [result, output] = read_config();
    // A refusal stops the whole test, with the printed message as the explanation, because the
    // rule inspected below might not exist.
    ASSERT_EQ(result, 0) << output;
    EXPECT_EQ(output, "");
    ASSERT_FALSE(kelvor::config().rule_list.empty());
    EXPECT_EQ(render_rule(kelvor::config().rule_list.front()), c.rule);
  }
}

// Actions come in the order READDRESS, COPY, MOVE, KILL, whatever their order in the file. Within
// one action the later block is first, so C stands before A and F before E.
TEST_F(config_test, RulesAreOrderedByActionLaterRulesFirstAndKnowTheirLines) {
  write("SQUISH.CFG", sample_squish_cfg);
  // One body has to satisfy all four actions. READDRESS needs netmail origins, a TO with an
  // address and NEWTOADDR, and the others accept these. NEWAREA is required for COPY and MOVE, but
  // KILL refuses it and READDRESS refuses OTHER because it is an echo area.
  const auto block = [](const char* action, const char* name) {
    return std::string(action) + " {\nORGAREA: NETMAIL\nSUBJ: " + name +
           "\nTO: x@1:1/1\nNEWTOADDR: 1:1/2\n" +
           (std::string(action) == "KILL" || std::string(action) == "READDRESS"
                ? ""
                : "NEWAREA: OTHER\n") +
           "}\n";
  };
  write("KELVOR.CFG", block("KILL", "E") + block("COPY", "A") + block("MOVE", "B") +
                          block("COPY", "C") + block("READDRESS", "D") + block("KILL", "F"));
  const auto [result, output] = read_config();
  ASSERT_EQ(result, 0) << output;
  std::string order;
  for (const kelvor::kstruct& rule : kelvor::config().rule_list) {
    // Every block has a SUBJ, so the optional holds a value and its letter identifies the rule.
    order += *rule.subj + std::to_string(rule.line) + " ";
  }
  EXPECT_EQ(order, "D28 C21 A7 B14 F34 E1 ");
}

TEST_F(config_test, AFileOfCommentsGivesNoRules) {
  write("SQUISH.CFG", sample_squish_cfg);
  // Ctrl-Z ends the file here: if it ended only the line, the bare COPY behind it would be refused
  // for its missing brace. The literal is split because the C would otherwise be read as part of
  // the hex escape. Lines holding just blanks, tabs or a carriage return count as empty.
  write("KELVOR.CFG",
        "; nothing yet\r\n\r\n   \t\r\n% off\x1A"
        "COPY\n");
  const auto [result, output] = read_config();
  // A file without rules is a valid configuration, so the result is 0 and nothing is printed.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(output, "");
  EXPECT_TRUE(kelvor::config().rule_list.empty());
}

}  // namespace
