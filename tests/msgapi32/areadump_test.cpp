// areadump run as a program on a small area: whole outputs for people and as JSON, and the exits.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "msgapi32_fixture.h"

namespace {

using namespace msgapi32_test;
using testing_support::build_dir;
using testing_support::scratch_dir;

// Runs the areadump binary through the shell on a two-message area built with the library, then
// compares its output, error text and exit status with literal values. make_area writes the base,
// run_areadump starts the program and gathers a run_result, and the tests check it. The failure
// test damages the index between those two steps, so the program meets a message it cannot read.
struct run_result {
  int status;
  std::string out;
  std::string err;
};

// The arguments go into the shell command unquoted, so a space splits them: "--json PATH" arrives
// as two arguments and an empty string as none. Standard error goes to a file because popen hands
// back only one stream.
run_result run_areadump(const scratch_dir& dir, const std::string& args) {
  const std::string err_file = dir / "stderr.txt";
  const std::string command =
      (build_dir() / "bin" / "areadump").string() + " " + args + " 2>" + err_file;
  // The status stays -1 when the command cannot be started; no exit code, 0 to 255, can equal it.
  run_result r{-1, "", ""};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    r.out.append(buffer, n);
  // pclose waits for the command to end, so the error file is complete when it is read below.
  const int wait_status = ::pclose(pipe);
  r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  const auto err = read_bytes(err_file);
  r.err.assign(err.begin(), err.end());
  return r;
}

// Two messages: one with control lines, CR line ends, a control byte and CP866 bytes; one empty
// with a point address and attribute bits above the FTS-0001 word.
std::string make_area(const scratch_dir& dir) {
  const std::string path = dir / "echo";
  area a(path, AREA_MODE_CREATE);
  EXPECT_TRUE(a);
  msg_header first =
      make_header("Joe \"Q\" Sysop", "All", "Hi\\there", MSGATTR_PRIVATE | MSGATTR_LOCAL);
  first.dest = {2, 5020, 2, 0};
  std::string ctrl = "\x01MSGID: 2:5020/1 1a2b3c4d\x01PID: x 1.0";
  ctrl.push_back('\0');
  EXPECT_TRUE(put(a.get(), first, "Line one\rTab\there \x01 \x8F\xE0\r", ctrl));
  msg_header second = make_header("B", std::string(36, 'T'), "", MSGATTR_READ | 0x40000000u);
  second.orig = {1, 2, 3, 4};
  EXPECT_TRUE(put(a.get(), second, "", ""));
  return path;
}

TEST(Areadump, ShowsEveryMessageForPeople) {
  scratch_dir dir;
  const std::string path = make_area(dir);
  const run_result r = run_areadump(dir, path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Each CR ends a line here, byte 1 shows as ^A and bytes from 0x80 up pass unchanged. A zero
  // point is left out of an address: 2:5020/2 for message 1, but 2:5020/2.3 for message 2.
  EXPECT_EQ(r.out, "Area: " + path +
                       "\n"
                       "Messages: 2\n"
                       "\n"
                       "Message 1\n"
                       "Attr:    pl 0x00020101\n"
                       "From:    Joe \"Q\" Sysop (2:5020/1)\n"
                       "To:      All (2:5020/2)\n"
                       "Subject: Hi\\there\n"
                       "Written: 2024-12-16 15:01:00\n"
                       "Arrived: 2024-12-16 15:02:04\n"
                       "^AMSGID: 2:5020/1 1a2b3c4d\n"
                       "^APID: x 1.0\n"
                       "\n"
                       "Line one\n"
                       "Tab\there ^A \x8F\xE0\n"
                       "\n"
                       "Message 2\n"
                       "Attr:    r 0x40020004\n"
                       "From:    B (1:2/3.4)\n"
                       "To:      " +
                       std::string(36, 'T') +
                       " (2:5020/2.3)\n"
                       "Subject: \n"
                       "Written: 2024-12-16 15:01:00\n"
                       "Arrived: 2024-12-16 15:02:04\n"
                       "\n"
                       "\n");
}

TEST(Areadump, JsonGivesOneObjectPerMessageWithTheExactBytes) {
  scratch_dir dir;
  const std::string path = make_area(dir);
  const run_result r = run_areadump(dir, "--json " + path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Each byte becomes the code point of the same value, with no CP866 decoding, so the original
  // can be recovered: 0x8F is written as U+008F, in UTF-8 C2 8F. The attributes are decimal:
  // 131329 is 0x00020101.
  EXPECT_EQ(r.out,
            "{\"number\":1,\"attr\":131329,\"from\":\"Joe \\\"Q\\\" Sysop\",\"to\":\"All\","
            "\"subject\":\"Hi\\\\there\",\"orig\":\"2:5020/1\",\"dest\":\"2:5020/2\","
            "\"date_written\":\"2024-12-16T15:01:00\",\"date_arrived\":\"2024-12-16T15:02:04\","
            "\"ctrl\":\"\\u0001MSGID: 2:5020/1 1a2b3c4d\\u0001PID: x 1.0\\u0000\","
            "\"text\":\"Line one\\u000dTab\\u0009here \\u0001 \xC2\x8F\xC3\xA0\\u000d\"}\n"
            "{\"number\":2,\"attr\":1073872900,\"from\":\"B\",\"to\":\"" +
                std::string(36, 'T') +
                "\",\"subject\":\"\",\"orig\":\"1:2/3.4\",\"dest\":\"2:5020/2.3\","
                "\"date_written\":\"2024-12-16T15:01:00\","
                "\"date_arrived\":\"2024-12-16T15:02:04\",\"ctrl\":\"\",\"text\":\"\"}\n");
}

TEST(Areadump, FailuresExitWithAMessageNamingThePath) {
  scratch_dir dir;
  const std::string missing = dir / "missing";
  const std::string corrupt = make_area(dir);
  auto sqi = read_bytes(corrupt + ".sqi");
  // Index records are 12 bytes long and start with the frame offset, so byte 12 begins the record
  // of message 2. The header is untouched, so the area still opens and the failure comes only at
  // that message.
  coding::encode_fixed32(&sqi[12], 0);  // message 2 is unreadable
  write_bytes(corrupt + ".sqi", sqi);

  struct exit_case {
    std::string args;
    int status;
    std::string err;
  };
  // Status 1 means the area or a message could not be read, 2 that the command line was wrong: no
  // path, two paths or an unknown option.
  const exit_case cases[] = {
      {missing, 1,
       "areadump: cannot open the message area " + missing + " (missing, unreadable or corrupt)\n"},
      {"--json " + corrupt, 1,
       "areadump: cannot read message 2 of " + corrupt + " (corrupt base)\n"},
      {"", 2, "usage: areadump PATH [--json]\n"},
      {missing + " " + missing, 2, "usage: areadump PATH [--json]\n"},
      {"--xml " + missing, 2, "usage: areadump PATH [--json]\n"},
  };
  for (const exit_case& c : cases) {
    SCOPED_TRACE(c.args);
    const run_result r = run_areadump(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
