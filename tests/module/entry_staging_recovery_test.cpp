// A staging area that an interrupted run left damaged, met by the next whole run through the
// entry points and the real message-base library: its files are set aside under names that
// replace nothing, every whole copy is staged again and delivered once, and the run ends with a
// failure status.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "binary_interface.h"
#include "coding.h"
#include "config/config.h"
#include "host/lifecycle.h"
#include "host/pause.h"
#include "host/run_state.h"
#include "msgbase/msgbase.h"
#include "support/files.h"
#include "support/paths.h"
#include "term/clock.h"

namespace {

namespace fs = std::filesystem;
namespace msgbase = kelvor::msgbase;
using bytes = std::vector<unsigned char>;
using testing_support::read_bytes;
using testing_support::write_bytes;

// Flushes before the capture starts, so text still buffered by earlier code does not land in the
// result, and again after f, so what f printed has reached the captured stream before it is read.
// googletest allows one stdout capture at a time, so f must not call output_of itself.
std::string output_of(const std::function<void()>& f) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// Takes the place of the sleep function, so the pauses the module asks for cost the tests no time.
void no_pause(unsigned) {}
// The value is noon UTC, which keeps the local calendar day the same in nearly all time zones.
std::time_t ordinary_day() { return 1709640000; }  // 2024-03-05, no birthday

// The expected texts are compared with the whole captured output, so one additional or missing
// line fails a test, not just a wrong one.
const std::string banner =
    "\nKelvor V1.0 beta#2 - message routing for Squish-style tossers\n"
    "\nKelvor: Config has been read.\n";
const std::string end_banner = "\nKelvor V1.0 beta#2 terminated normaly.\n";
const std::string writing = "\nKelvor: writing my messages ...\n";

// Holds a message by value, so it can still be compared after its area has been closed, damaged or
// made anew.
struct stored {
  msg_header header{};
  std::string ctrl, text;
};

// Every message of an area, read through the library; empty when the area does not open.
std::vector<stored> read_area(const std::string& path) {
  std::vector<stored> all;
  void* area = msgbase::open_area(path.c_str(), AREA_MODE_OPEN);
  // An area that no copy was delivered to thus compares equal to an empty list, whether or not its
  // files exist.
  if (area == nullptr) return all;
  // Message numbers start at 1 and run up to and including the count.
  for (std::int32_t n = 1; n <= msgbase::message_count(area); ++n) {
    void* msg = msgbase::open_message(area, MSG_MODE_READ, n);
    if (msg == nullptr) {
      // ASSERT macros need a function returning void. ADD_FAILURE with break records the failure
      // and still reaches close_area below.
      ADD_FAILURE() << "message " << n << " of " << path;
      break;
    }
    stored m;
    // Both buffers get their full size first, because read_message writes straight into them and
    // is told their lengths.
    m.text.resize(static_cast<std::size_t>(msgbase::message_text_length(msg)));
    m.ctrl.resize(static_cast<std::size_t>(msgbase::message_ctrl_length(msg)));
    // A result of -1 means the read failed. The check is not fatal, so the message and the area
    // are closed in any case.
    EXPECT_NE(msgbase::read_message(msg, &m.header, 0, static_cast<std::int32_t>(m.text.size()),
                                    m.text.data(), static_cast<std::int32_t>(m.ctrl.size()),
                                    m.ctrl.data()),
              -1);
    EXPECT_EQ(msgbase::close_message(msg), 0);
    all.push_back(m);
  }
  EXPECT_EQ(msgbase::close_area(area), 0);
  return all;
}

// Puts a semicolon behind each subject, so one string shows number, order and repeats: "news 1"
// and "news 3" give "news 1;news 3;", and no messages give "".
std::string subjects(const std::vector<stored>& messages) {
  std::string out;
  for (const stored& m : messages) out += std::string(m.header.subj) + ";";
  return out;
}

// Header (but for the UMSGID the library gives each new message), control information and text.
bool same_copy(stored a, stored b) {
  // The parameters are copies, so clearing the UMSGIDs leaves the caller's messages alone. memcmp
  // then looks at the whole header, including bytes behind the ends of its strings, so recovery
  // has to carry it over unchanged.
  a.header.umsgid = b.header.umsgid = 0;
  return std::memcmp(&a.header, &b.header, sizeof a.header) == 0 && a.ctrl == b.ctrl &&
         a.text == b.text;
}

// Reads four bytes from at on without a range check; the caller must know that the data reaches
// that far.
std::uint32_t get32(const bytes& b, std::size_t at) { return coding::decode_fixed32(&b[at]); }

// Byte offsets in the .sqd file. The tests overwrite the value at num_msg_at with a wrong count,
// and read at last_frame_at where the last frame begins.
constexpr std::size_t num_msg_at = 4, last_frame_at = 108, free_frame_at = 112;

// A site with SQUISH.CFG and KELVOR.CFG: copies of "news" go to DEST, copies of "other" (text
// only) to OTHER.
class site {
 public:
  // Both configuration files must be on disk before an entry point runs, and SQUISH leads the
  // module to them. The variable belongs to the process, so two sites cannot be in use side by
  // side.
  site() {
    write("SQUISH.CFG", "ECHOAREA FIDO " + (dir / "fido") + "\nECHOAREA DEST " + (dir / "dest") +
                            "\nLOCALAREA OTHER " + (dir / "other") + "\nLOCALAREA KELVOR " +
                            staging() + " -$\n");
    write("KELVOR.CFG",
          "COPY {\nORGAREA: FIDO\nSUBJ: news\nNEWAREA: DEST\n}\n"
          "COPY {\nORGAREA: FIDO\nSUBJ: other\nNEWAREA: OTHER\nOPTION: c\n}\n");
    // The last argument allows overwriting: a test that builds several sites in a loop must point
    // the variable at the newest one.
    setenv("SQUISH", (dir / "SQUISH.CFG").c_str(), 1);
  }
  site(const site&) = delete;
  site& operator=(const site&) = delete;

  void write(const std::string& name, const std::string& content) {
    testing_support::write_file(dir / name, content);
  }
  std::string staging() const { return dir / "kelvor"; }
  std::string file(const std::string& name) const { return dir / name; }

  // A run that stages a copy of each message and ends without FEATURETERM.
  void interrupted_run(const std::vector<std::string>& subjects) {
    new_process();
    init_record init{};
    ASSERT_EQ(FEATUREINIT(&init), 0);
    (void)output_of([] { EXPECT_EQ(FEATURECONFIG(nullptr), 0); });
    // An inactive module would stage nothing, and the later checks would then point at the
    // recovery instead of at the configuration.
    ASSERT_EQ(kelvor::state().plugin_active, 1);
    for (const std::string& subj : subjects) {
      msg_header header{};
      // The header starts zeroed and the copy stops one byte short of the field, so even an
      // overlong subject stays terminated.
      std::strncpy(header.subj, subj.c_str(), sizeof header.subj - 1);
      std::strcpy(header.from, "Sysop");
      header.orig = net_addr{2, 240, 5, 0};
      header.attr = MSGATTR_LOCAL;
      // The number is the length of the subject: 6 for "news 1" and also for "news 3", 7 for
      // "other 2". Copies with the same control line are told apart by subject and text.
      const std::string ctrl = "\x01MSGID: 2:240/5 " + std::to_string(subj.size());
      const std::string text = "text of " + subj + "\r";
      toss_record record{};
      // Both COPY blocks name FIDO as their source, so the subject alone decides where the copy
      // goes.
      std::strcpy(record.area_tag, "FIDO");
      // The record merely points at header, ctrl and text, which therefore have to live until
      // FEATURETOSSMSG has returned.
      record.header = &header;
      record.ctrlinfo = ctrl.c_str();
      record.text = text.c_str();
      (void)output_of([&] { EXPECT_EQ(FEATURETOSSMSG(&record), 0); });
    }
  }

  struct whole_run {
    std::string config_out, term_out;
    // Starts at a value that no test expects, so a result that was not set cannot pass for 0 or 1.
    std::int32_t term_result = -1;
  };

  // Tosses no message of its own, so whatever it delivers was staged by an earlier run.
  // FEATURETERM is called even when the configuration failed, which lets a test look at the end of
  // an inactive run too.
  whole_run run() {
    new_process();
    init_record init{};
    EXPECT_EQ(FEATUREINIT(&init), 0);
    whole_run r;
    r.config_out = output_of([] { EXPECT_EQ(FEATURECONFIG(nullptr), 0); });
    r.term_out = output_of([&] { r.term_result = FEATURETERM(nullptr); });
    return r;
  }

  // Stands for the start of a process: the module's global state and configuration go back to
  // their initial values, while the files and the environment stay as the last run left them.
  static void new_process() {
    kelvor::state() = kelvor::run_state{};
    kelvor::config() = kelvor::configuration{};
  }

  testing_support::scratch_dir dir;
};

// The area opener, the sleep function and the time source are global to the process, so they are
// set before each test and put back after it.
class StagingRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    msgbase::set_area_open(nullptr);
    kelvor::set_sleep_function(&no_pause);
    kelvor::set_time_source(&ordinary_day);
  }
  // Runs after a failed ASSERT as well, so an opener that refuses to create areas does not reach
  // into the next test.
  void TearDown() override {
    unsetenv("SQUISH");
    msgbase::set_area_open(nullptr);
    kelvor::set_sleep_function(nullptr);
    kelvor::set_time_source(nullptr);
    site::new_process();
  }
};

// The files argument brings its own verb, because "files are now" and "file is now" differ with
// the number of files set aside.
std::string recovered_line(const std::string& staging, const std::string& reason,
                           const std::string& copies, const std::string& files) {
  return "\nKelvor: KELVORAREA " + staging + " was damaged (" + reason + "); " + copies +
         ". The damaged " + files + ".\n";
}

// Both names take the same suffix: ".damaged" gives names ending in .sqd.damaged and .sqi.damaged,
// which shows that the two belong together.
std::string both_files(const std::string& staging, const std::string& suffix) {
  return "files are now " + staging + ".sqd" + suffix + " and " + staging + ".sqi" + suffix;
}

// Gives an empty string for 0, so callers can add it to the expected output without a condition.
std::string waiting(std::size_t n) {
  if (n == 0) return "";
  if (n == 1) {
    return "\nKelvor: 1 undelivered copy from an earlier run will be delivered at the end of this "
           "run.\n";
  }
  return "\nKelvor: " + std::to_string(n) +
         " undelivered copies from an earlier run will be delivered at the end of this run.\n";
}

TEST_F(StagingRecovery, EveryWholeCopyIsDeliveredOnceAndTheDamagedFilesAreKept) {
  // The order mixes the targets: the first and third copies go to DEST, the second to OTHER.
  // Damage at the end of the file thus costs a DEST copy.
  const std::vector<std::string> three{"news 1", "other 2", "news 3"};
  const struct {
    const char* name;
    std::vector<std::string> staged;
    std::int32_t killed;  // a copy removed before the damage, as a delivery removes it
    // Changes the two files in memory. An empty function stands for the case in which the index is
    // deleted instead.
    std::function<void(bytes& sqd, bytes& sqi)> damage;
    std::string reason;
    // Positions in the list read before the damage: {0, 1} means that the third copy is lost.
    std::vector<std::size_t> recovered;  // of the copies left in the area
    // False where no index was there to be renamed, which changes both the message and the files
    // expected afterwards.
    bool index_set_aside = true;
  } cases[] = {
      {"message count",
       three,
       0,
       [](bytes& sqd, bytes&) { coding::encode_fixed32(&sqd[num_msg_at], 7); },
       "its message count does not match",
       {0, 1, 2}},
      {"last frame's type",
       three,
       0,
       [](bytes& sqd, bytes&) { sqd[get32(sqd, last_frame_at) + 25] = 0x01; },
       "its frame chain is broken",
       {0, 1}},
      {"data file cut in the last copy",
       three,
       0,
       [](bytes& sqd, bytes&) {
         // Keeps half of what follows the start of the last frame. With that frame at 800 in a
         // file of 1200 bytes, the file ends at 1000: the last copy is incomplete and those before
         // it are whole.
         const std::uint32_t last = get32(sqd, last_frame_at);
         sqd.resize(last + (sqd.size() - last) / 2);
       },
       "its data file is cut short",
       {0, 1}},
      {"index cut short",
       three,
       0,
       [](bytes&, bytes& sqi) { sqi.resize(12); },
       "its index is cut short",
       {0, 1, 2}},
      {"data file of a few bytes",
       three,
       0,
       [](bytes& sqd, bytes&) { sqd.resize(5); },
       "its data file is cut short",
       {}},
      {"index missing", three, 0, nullptr, "its index is missing", {0, 1, 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new site for each case starts without set-aside files, so the plain suffix ".damaged" is
    // free again.
    site s;
    s.interrupted_run(c.staged);
    if (c.killed != 0) {
      void* area = msgbase::open_area(s.staging().c_str(), AREA_MODE_OPEN);
      ASSERT_EQ(msgbase::kill_message(area, c.killed), 0);
      ASSERT_EQ(msgbase::close_area(area), 0);
    }
    // Read while the area is still sound; this is the reference for what recovery has to bring
    // back.
    const std::vector<stored> before = read_area(s.staging());
    ASSERT_EQ(before.size(), c.staged.size() - (c.killed != 0 ? 1 : 0));
    // After the damage these two hold exactly what is written to disk, so they serve later to
    // check the files that were set aside.
    bytes sqd = read_bytes(s.staging() + ".sqd");
    bytes sqi = read_bytes(s.staging() + ".sqi");
    if (c.damage) {
      c.damage(sqd, sqi);
      write_bytes(s.staging() + ".sqd", sqd);
      write_bytes(s.staging() + ".sqi", sqi);
    } else {
      fs::remove(s.staging() + ".sqi");
    }

    std::vector<stored> expected;
    for (std::size_t i : c.recovered) expected.push_back(before[i]);
    const std::size_t n = expected.size();
    const std::string copies = n == 0   ? "no copy could be recovered"
                               : n == 1 ? "1 copy recovered and staged again"
                                        : std::to_string(n) + " copies recovered and staged again";
    const std::string files = c.index_set_aside ? both_files(s.staging(), ".damaged")
                                                : "file is now " + s.staging() + ".sqd.damaged";

    site::new_process();
    init_record init{};
    // The entry points are called singly here instead of through run(), because the staging area
    // has to be examined between recovery in FEATURECONFIG and delivery in FEATURETERM.
    ASSERT_EQ(FEATUREINIT(&init), 0);
    EXPECT_EQ(output_of([] { EXPECT_EQ(FEATURECONFIG(nullptr), 0); }),
              recovered_line(s.staging(), c.reason, copies, files) + waiting(n) + banner);
    // Damage to the staging area does not switch the module off, even when no copy could be saved.
    EXPECT_EQ(kelvor::state().plugin_active, 1);
    // Staged again as they were, in their order.
    const std::vector<stored> restaged = read_area(s.staging());
    // Fatal, because the loop below uses n as the bound for both lists.
    ASSERT_EQ(restaged.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(same_copy(restaged[i], expected[i])) << i;
    // The damaged files, byte for byte.
    EXPECT_EQ(read_bytes(s.staging() + ".sqd.damaged"), sqd);
    if (c.index_set_aside) {
      EXPECT_EQ(read_bytes(s.staging() + ".sqi.damaged"), sqi);
    } else {
      EXPECT_FALSE(fs::exists(s.staging() + ".sqi.damaged"));
    }

    std::int32_t result = -1;
    EXPECT_EQ(output_of([&] { result = FEATURETERM(nullptr); }),
              (n > 0 ? writing : "") + end_banner);
    // Status 1 although the recovered copies were delivered: the run has to report that it met
    // damage.
    EXPECT_EQ(result, 1);
    // Splits the expected subjects by target area. With all three copies recovered, news is "news
    // 1;news 3;" and other is "other 2;".
    std::string news, other;
    for (const stored& m : expected) {
      (std::strncmp(m.header.subj, "news", 4) == 0 ? news : other) +=
          std::string(m.header.subj) + ";";
    }
    EXPECT_EQ(subjects(read_area(s.file("dest"))), news);
    EXPECT_EQ(subjects(read_area(s.file("other"))), other);
    EXPECT_TRUE(read_area(s.staging()).empty());
  }
}

TEST_F(StagingRecovery, SetAsideNamesNeverReplaceAFile) {
  site s;
  // Damages the count in the data file and returns the bytes as written, to be compared with the
  // file under its new name.
  const auto damage_count = [&] {
    bytes sqd = read_bytes(s.staging() + ".sqd");
    coding::encode_fixed32(&sqd[num_msg_at], 9);
    write_bytes(s.staging() + ".sqd", sqd);
    return sqd;
  };
  s.interrupted_run({"news 1"});
  const bytes first_damage = damage_count();
  site::whole_run r = s.run();
  EXPECT_EQ(r.config_out, recovered_line(s.staging(), "its message count does not match",
                                         "1 copy recovered and staged again",
                                         both_files(s.staging(), ".damaged")) +
                              waiting(1) + banner);
  EXPECT_EQ(r.term_result, 1);

  // Half of the next pair of names is taken: both files go to the pair behind it.
  s.write("kelvor.sqi.damaged.1", "not ours");
  // The suffix ".damaged" is in use since the first recovery and ".damaged.1" is half taken by the
  // foreign file, so ".damaged.2" is the first one free for both files.
  s.interrupted_run({"news 2", "other 3"});
  const bytes second_damage = damage_count();
  r = s.run();
  EXPECT_EQ(r.config_out, recovered_line(s.staging(), "its message count does not match",
                                         "2 copies recovered and staged again",
                                         both_files(s.staging(), ".damaged.2")) +
                              waiting(2) + banner);
  EXPECT_EQ(r.term_out, writing + end_banner);
  EXPECT_EQ(r.term_result, 1);

  // The second recovery must leave the files set aside by the first one untouched.
  EXPECT_EQ(read_bytes(s.staging() + ".sqd.damaged"), first_damage);
  EXPECT_EQ(read_bytes(s.staging() + ".sqd.damaged.2"), second_damage);
  EXPECT_EQ(testing_support::read_file(s.file("kelvor.sqi.damaged.1")), "not ours");
  // This name was free, but using it would have split the pair over two suffixes.
  EXPECT_FALSE(fs::exists(s.staging() + ".sqd.damaged.1"));
  // DEST keeps what the first run delivered, and the second run adds its copy behind it.
  EXPECT_EQ(subjects(read_area(s.file("dest"))), "news 1;news 2;");
  EXPECT_EQ(subjects(read_area(s.file("other"))), "other 3;");

  // A sound staging area again: the next run ends well.
  s.interrupted_run({"news 4"});
  r = s.run();
  EXPECT_EQ(r.config_out, waiting(1) + banner);
  // The set-aside files still lie beside the area; they alone do not make a run fail.
  EXPECT_EQ(r.term_result, 0);
}

// The area cannot be made anew: the damaged files get their names back, the module sits the run
// out, and the next run recovers the same copies, once.
TEST_F(StagingRecovery, AreaThatCannotBeMadeAnewIsLeftAsItWas) {
  site s;
  s.interrupted_run({"news 1", "other 2"});
  bytes sqd = read_bytes(s.staging() + ".sqd");
  coding::encode_fixed32(&sqd[num_msg_at], 9);
  write_bytes(s.staging() + ".sqd", sqd);
  // The index is not damaged here, but it is renamed along with the data file and has to come back
  // as well.
  const bytes sqi = read_bytes(s.staging() + ".sqi");

  // The files are made, but the library reports a failure.
  msgbase::set_area_open([](const char* path, std::uint16_t mode, std::uint16_t type) -> void* {
    void* area = area_open(path, mode, type);
    // Opening an existing area passes through, so the damage is found in the usual way and only
    // making the new area fails.
    if (mode != AREA_MODE_CREATE || area == nullptr) return area;
    // Closing frees the handle but leaves the new files on disk, where they occupy the very names
    // the damaged files must get back.
    EXPECT_EQ(msgbase::close_area(area), 0);
    return nullptr;
  });
  const site::whole_run failed = s.run();
  const std::string path = s.staging();
  EXPECT_EQ(failed.config_out, "\nKelvor: KELVORAREA " + path +
                                   " is damaged and couldn't be made anew; it is left as it "
                                   "was.\n" +
                                   kelvor::warning_box);
  // An inactive run, as after any failed configuration.
  EXPECT_EQ(failed.term_out,
            "\nWARNING: This SQUISH run was without Kelvor due to a configuration\n"
            "         problem in KELVOR.CFG !!!\n");
  EXPECT_EQ(failed.term_result, 1);
  EXPECT_EQ(read_bytes(path + ".sqd"), sqd);
  EXPECT_EQ(read_bytes(path + ".sqi"), sqi);
  // Had these names stayed behind, the next recovery would have to move on to another suffix;
  // below it uses plain ".damaged".
  EXPECT_FALSE(fs::exists(path + ".sqd.damaged"));
  EXPECT_FALSE(fs::exists(path + ".sqi.damaged"));

  msgbase::set_area_open(nullptr);
  const site::whole_run recovered = s.run();
  EXPECT_EQ(recovered.config_out,
            recovered_line(path, "its message count does not match",
                           "2 copies recovered and staged again", both_files(path, ".damaged")) +
                waiting(2) + banner);
  EXPECT_EQ(recovered.term_result, 1);
  EXPECT_EQ(subjects(read_area(s.file("dest"))), "news 1;");
  EXPECT_EQ(subjects(read_area(s.file("other"))), "other 2;");
}

// A run ended between making the staging area's data file and its index: a pair without a
// frame never held a copy, and the next runs make it anew without a word, every time.
TEST_F(StagingRecovery, AreaWhoseCreationWasCutShortIsMadeAnewQuietly) {
  // None of these sizes reaches as far as a frame, so there is no copy to report as lost.
  for (const std::size_t data_size : {std::size_t{0}, std::size_t{100}, std::size_t{256}}) {
    SCOPED_TRACE(data_size);
    site s;
    // With no subjects this just makes the area, which provides a data file to cut and an index to
    // remove.
    s.interrupted_run({});
    bytes sqd = read_bytes(s.staging() + ".sqd");
    sqd.resize(data_size);
    write_bytes(s.staging() + ".sqd", sqd);
    fs::remove(s.staging() + ".sqi");
    // The second pass starts from what the first run left behind and must be just as quiet.
    for (int run = 0; run < 2; ++run) {
      const site::whole_run r = s.run();
      EXPECT_EQ(r.config_out, banner);
      EXPECT_EQ(r.term_result, 0);
    }
    EXPECT_FALSE(fs::exists(s.staging() + ".sqd.damaged"));
    EXPECT_TRUE(fs::exists(s.staging() + ".sqi"));
  }
}

// A delivery that failed half way leaves its delivered copies marked in their frames; when the
// staging area is then damaged, only the others are staged again, also after a recovery that had
// to give up and left the area as it was.
TEST_F(StagingRecovery, CopiesMarkedAsDeliveredAreNotStagedAgain) {
  site s;
  s.interrupted_run({"news 1", "other 2", "news 3"});
  // A directory under the name of the data file makes opening OTHER fail. Delivery stops at "other
  // 2", after "news 1" and before "news 3".
  fs::create_directory(s.file("other.sqd"));  // OTHER cannot be opened
  const site::whole_run half = s.run();
  EXPECT_EQ(half.config_out, waiting(3) + banner);
  EXPECT_EQ(half.term_result, 1);
  EXPECT_EQ(subjects(read_area(s.file("dest"))), "news 1;");
  // Clears the obstacle, so that the last run can deliver to OTHER.
  fs::remove(s.file("other.sqd"));
  // Read after the half delivery, so these bytes include the mark on "news 1".
  bytes sqd = read_bytes(s.staging() + ".sqd");
  coding::encode_fixed32(&sqd[num_msg_at], 9);
  write_bytes(s.staging() + ".sqd", sqd);

  msgbase::set_area_open([](const char* path, std::uint16_t mode, std::uint16_t type) -> void* {
    void* area = area_open(path, mode, type);
    if (mode != AREA_MODE_CREATE || area == nullptr) return area;
    EXPECT_EQ(msgbase::close_area(area), 0);
    return nullptr;
  });
  EXPECT_EQ(s.run().term_result, 1);  // inactive
  // The marks must outlast the recovery that gave up; without them the next run would deliver
  // "news 1" a second time.
  EXPECT_EQ(read_bytes(s.staging() + ".sqd"), sqd);

  msgbase::set_area_open(nullptr);
  const site::whole_run recovered = s.run();
  EXPECT_EQ(recovered.config_out, recovered_line(s.staging(), "its message count does not match",
                                                 "2 copies recovered and staged again",
                                                 both_files(s.staging(), ".damaged")) +
                                      waiting(2) + banner);
  EXPECT_EQ(recovered.term_out, writing + end_banner);
  // Of three staged copies "news 1" was marked, so two were recovered, and DEST holds it once.
  EXPECT_EQ(subjects(read_area(s.file("dest"))), "news 1;news 3;");
  EXPECT_EQ(subjects(read_area(s.file("other"))), "other 2;");
  EXPECT_TRUE(read_area(s.staging()).empty());
}

}  // namespace
