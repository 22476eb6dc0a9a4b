// Areas: the three open modes, the message count, the next-message walk, and killing messages
// with the renumbering it brings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "msgapi32_fixture.h"

namespace {

using namespace msgapi32_test;
using testing_support::scratch_dir;

// Exercises areas through the function table reached from their handle, and checks the results by
// listing subjects and by looking at the .sqd and .sqi files. fill appends messages whose text
// equals their subject, subjects lists what a handle sees now, and subject_of_open moves the walk
// by opening a message. Message numbers are positions counted from 1, so a kill shifts the later
// ones. Several tests use a second handle, a fresh open or another process, since what one handle
// believes may differ from what the files hold.
void fill(void* area, std::initializer_list<const char*> subjects) {
  for (const char* subj : subjects) ASSERT_TRUE(put(area, make_header("A", "B", subj), subj, ""));
}

// The count is asked for again on each pass. A message that cannot be read keeps its place as
// "<unreadable>", so a comparison shows which number failed.
std::vector<std::string> subjects(void* area) {
  std::vector<std::string> out;
  for (std::int32_t n = 1; n <= count(area); ++n) {
    const auto m = get(area, n);
    out.push_back(m ? subject_of(*m) : "<unreadable>");
  }
  return out;
}

std::string subject_of_open(void* area, std::int32_t number) {
  void* msg = table(area).msg_open(area, 1, number);
  if (msg == nullptr) return "<none>";
  msg_header h{};
  // With no text or control buffer only the header is read, so success returns 0 bytes of text.
  if (table(area).msg_read(msg, &h, 0, 0, nullptr, 0, nullptr) != 0) return "<unreadable>";
  // strnlen stops at the end of the field, as a subject that fills it may have no terminating
  // zero.
  return std::string(h.subj, strnlen(h.subj, sizeof h.subj));  // the handle stays open
}

using list = std::vector<std::string>;

TEST(AreaOpen, ModesOnMissingAndExistingBases) {
  scratch_dir dir;
  EXPECT_EQ(area_open((dir / "missing").c_str(), AREA_MODE_OPEN, 2), nullptr);
  // A plain open must not leave a new base behind when it fails.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.sqd"));
  for (std::uint16_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(area_open((dir / "x").c_str(), mode, 1), nullptr);  // only the Squish type
    EXPECT_EQ(area_open(nullptr, mode, 2), nullptr);
    EXPECT_EQ(area_open("", mode, 2), nullptr);
    EXPECT_EQ(area_open((dir / "no/such/dir/area").c_str(), mode, 2), nullptr);
  }
  EXPECT_EQ(area_open((dir / "x").c_str(), 3, 2), nullptr);

  {
    area a(dir / "echo", AREA_MODE_OPEN_OR_CREATE);
    ASSERT_TRUE(a);
    EXPECT_EQ(count(a.get()), 0);
    fill(a.get(), {"one", "two"});
    EXPECT_EQ(count(a.get()), 2);
  }
  {
    area a(dir / "echo", AREA_MODE_OPEN_OR_CREATE);  // opens, keeps what is there
    ASSERT_TRUE(a);
    EXPECT_EQ(subjects(a.get()), (list{"one", "two"}));
  }
  {
    area a(dir / "echo", AREA_MODE_CREATE);  // anew and empty
    ASSERT_TRUE(a);
    EXPECT_EQ(count(a.get()), 0);
    fill(a.get(), {"fresh"});
  }
  // One 12-byte record: creating anew dropped the records of "one" and "two".
  EXPECT_EQ(read_bytes(dir / "echo.sqi").size(), 12u);
  area a(dir / "echo", AREA_MODE_OPEN);
  ASSERT_TRUE(a);
  EXPECT_EQ(subjects(a.get()), (list{"fresh"}));
  const auto m = get(a.get(), 1);
  ASSERT_TRUE(m);
  EXPECT_EQ(std::uint32_t{m->header.umsgid}, 1u);  // no lastread file: numbering starts over
}

// The first three messages took UMSGIDs 1 to 3. With a lastread file present the new base goes on
// from there, so its first message gets 4, although the stored lastread is only 2.
TEST(AreaOpen, RecreatingKeepsUmsgidsGoingWhenReadersKeepLastreads) {
  scratch_dir dir;
  {
    area a(dir / "echo", AREA_MODE_CREATE);
    fill(a.get(), {"one", "two", "three"});
  }
  write_bytes(dir / "echo.sql", {2, 0, 0, 0});  // a reader's lastread: UMSGID 2
  area a(dir / "echo", AREA_MODE_CREATE);
  ASSERT_TRUE(a);
  fill(a.get(), {"new"});
  const auto m = get(a.get(), 1);
  ASSERT_TRUE(m);
  EXPECT_EQ(std::uint32_t{m->header.umsgid}, 4u);  // not 1, which that reader would take as read
}

// The base header is 256 bytes, so 5, 128 and 255 all cut inside it. Such a file can hold no
// messages, which is why opening with creation allowed may start it over.
TEST(AreaOpen, ACreationThatStoppedInsideItsHeaderIsCreatedAgain) {
  scratch_dir dir;
  const std::string path = dir / "echo";
  { area a(path, AREA_MODE_CREATE); }
  const auto fresh = read_bytes(path + ".sqd");
  for (std::size_t size : {5, 128, 255}) {
    SCOPED_TRACE(size);
    write_bytes(path + ".sqd", {fresh.begin(), fresh.begin() + static_cast<long>(size)});
    write_bytes(path + ".sqi", {});
    EXPECT_EQ(area_open(path.c_str(), AREA_MODE_OPEN, AREA_TYPE_SQUISH), nullptr);  // no base yet
    {
      area a(path, AREA_MODE_OPEN_OR_CREATE);
      ASSERT_TRUE(a);
      EXPECT_EQ(count(a.get()), 0);
      fill(a.get(), {"one"});
    }
    area a(path, AREA_MODE_OPEN);
    EXPECT_EQ(subjects(a.get()), (list{"one"}));
  }
}

TEST(AreaOpen, ReadOnlyBaseReadsButRefusesChanges) {
  // Root can write to the files whatever their mode bits say, so the refusals below would not
  // happen.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  scratch_dir dir;
  {
    area a(dir / "ro", AREA_MODE_CREATE);
    fill(a.get(), {"kept"});
  }
  for (const char* ext : {".sqd", ".sqi"}) ::chmod((dir / ("ro" + std::string(ext))).c_str(), 0444);
  const auto before = read_bytes(dir / "ro.sqd");
  {
    area a(dir / "ro", AREA_MODE_OPEN);
    ASSERT_TRUE(a);
    EXPECT_EQ(subjects(a.get()), (list{"kept"}));
    EXPECT_FALSE(put(a.get(), make_header("A", "B", "no"), "", ""));
    EXPECT_EQ(a.fn().msg_kill(a.get(), 1), -1);
  }
  // Creating anew must fail before it empties anything; the comparison with the earlier bytes
  // proves it.
  EXPECT_EQ(area_open((dir / "ro").c_str(), AREA_MODE_CREATE, 2), nullptr);
  EXPECT_EQ(read_bytes(dir / "ro.sqd"), before);
}

TEST(AreaCount, TwoHandlesOnOneBaseSeeEachOthersMessages) {
  scratch_dir dir;
  area first(dir / "shared", AREA_MODE_CREATE);
  area second(dir / "shared", AREA_MODE_OPEN);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  fill(first.get(), {"a"});
  fill(second.get(), {"b"});
  // Message 2 is opened before this handle is asked for its count, so the open itself has to
  // notice the other handle's append.
  EXPECT_EQ(subject_of_open(first.get(), 2), "b");
  EXPECT_EQ(count(first.get()), 2);
  EXPECT_EQ(subjects(second.get()), (list{"a", "b"}));
}

TEST(AreaCount, ChangesThroughTwoHandlesInterleave) {
  // Each handle's change must see what the other one did since its own last change.
  scratch_dir dir;
  const std::string path = dir / "shared";
  area first(path, AREA_MODE_CREATE);
  area second(path, AREA_MODE_OPEN);
  fill(first.get(), {"a"});
  fill(second.get(), {"b"});
  fill(first.get(), {"c"});
  ASSERT_EQ(second.fn().msg_kill(second.get(), 1), 0);
  fill(first.get(), {"d"});
  // By now the area holds b, c, d: killing message 1 removed "a" and moved the rest up. Number 3
  // is therefore "d", not "c".
  ASSERT_EQ(first.fn().msg_kill(first.get(), 3), 0);
  fill(second.get(), {"e"});
  EXPECT_EQ(subjects(first.get()), (list{"b", "c", "e"}));
  // Five appends and two kills, yet only three records: a later append takes over the blank record
  // a kill left at the end.
  EXPECT_EQ(read_bytes(path + ".sqi").size(), 3u * 12);
}

TEST(NextMessage, WalksFromTheFirstToTheLastThenStops) {
  scratch_dir dir;
  area a(dir / "area", AREA_MODE_CREATE);
  ASSERT_TRUE(a);
  // The failed step must not move the walk, or the one below would miss "one".
  EXPECT_EQ(subject_of_open(a.get(), MSG_NUMBER_NEXT), "<none>");  // empty area
  fill(a.get(), {"one", "two", "three", "four"});
  list walk;
  // Five steps over four messages, so the last one shows that the walk stops instead of starting
  // again.
  for (int i = 0; i < 5; ++i) walk.push_back(subject_of_open(a.get(), MSG_NUMBER_NEXT));
  EXPECT_EQ(walk, (list{"one", "two", "three", "four", "<none>"}));

  area b(dir / "area", AREA_MODE_OPEN);
  EXPECT_EQ(subject_of_open(b.get(), 3), "three");  // opening by number moves the walk too
  EXPECT_EQ(subject_of_open(b.get(), MSG_NUMBER_NEXT), "four");
}

TEST(NextMessage, KillingBehindTheWalkDoesNotSkipMessages) {
  scratch_dir dir;
  area a(dir / "staging", AREA_MODE_CREATE);
  ASSERT_TRUE(a);
  fill(a.get(), {"one", "two", "three"});
  // Delivery of a staging area: open, deliver, kill message 1, go on with the next one.
  list delivered{subject_of_open(a.get(), 1)};
  // The walk stands on message 1. Once that is killed "two" becomes number 1, so the position has
  // to step back too; otherwise the next step would open number 2, "three".
  ASSERT_EQ(a.fn().msg_kill(a.get(), 1), 0);
  for (int i = 0; i < 3; ++i) {
    delivered.push_back(subject_of_open(a.get(), MSG_NUMBER_NEXT));
    if (delivered.back() != "<none>") {
      ASSERT_EQ(a.fn().msg_kill(a.get(), 1), 0);
    }
  }
  EXPECT_EQ(delivered, (list{"one", "two", "three", "<none>"}));
  EXPECT_EQ(count(a.get()), 0);
}

// Killing 2 of four makes "three" number 2 and "four" number 3. Killing 4 moves nothing, and
// killing 1 moves all the others.
TEST(Kill, LaterMessagesMoveUpOne) {
  struct kill_case {
    std::int32_t number;
    list left;
  };
  const kill_case cases[] = {
      {1, {"two", "three", "four"}},
      {2, {"one", "three", "four"}},
      {4, {"one", "two", "three"}},
  };
  for (const kill_case& c : cases) {
    SCOPED_TRACE(c.number);
    scratch_dir dir;
    area a(dir / "area", AREA_MODE_CREATE);
    fill(a.get(), {"one", "two", "three", "four"});
    ASSERT_EQ(a.fn().msg_kill(a.get(), c.number), 0);
    EXPECT_EQ(count(a.get()), 3);
    EXPECT_EQ(subjects(a.get()), c.left);
    // Still a sound base for the next writer and the next reader.
    fill(a.get(), {"five"});
    area again(dir / "area", AREA_MODE_OPEN);
    ASSERT_TRUE(again);
    list expected = c.left;
    expected.push_back("five");
    EXPECT_EQ(subjects(again.get()), expected);
  }
}

// The area holds two messages, so 0 lies just before the valid range and 3 just after it.
TEST(Kill, RefusesNumbersOutsideTheArea) {
  scratch_dir dir;
  area a(dir / "area", AREA_MODE_CREATE);
  fill(a.get(), {"one", "two"});
  for (std::int32_t number : {0, -1, -3, 3}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(a.fn().msg_kill(a.get(), number), -1);
  }
  EXPECT_EQ(subjects(a.get()), (list{"one", "two"}));
}

TEST(Kill, EmptiesAThousandMessageAreaFromTheFront) {
  scratch_dir dir;
  {
    area a(dir / "area", AREA_MODE_CREATE);
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(put(a.get(), make_header("A", "B", std::to_string(i)), "t", ""));
    }
    for (int i = 0; i < 1000; ++i) {
      // Numbers shift by one with each kill, so after i kills message 1 must be the one with
      // subject i. It is sampled every 250 kills.
      if (i % 250 == 0) {
        ASSERT_EQ(subject_of_open(a.get(), 1), std::to_string(i));
      }
      ASSERT_EQ(a.fn().msg_kill(a.get(), 1), 0);
    }
    EXPECT_EQ(count(a.get()), 0);
    // Until the area is closed, each kill leaves a blank record behind the count.
    const std::vector<unsigned char> blank = {0,    0,    0,    0,    0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const auto sqi = read_bytes(dir / "area.sqi");
    EXPECT_EQ(sqi.size(), 12000u);
    for (std::size_t at = 0; at < sqi.size(); at += 12) {
      ASSERT_EQ(std::vector<unsigned char>(sqi.begin() + at, sqi.begin() + at + 12), blank) << at;
    }
    // The new message must land in the first record, not after the thousand blank ones; closing
    // then cuts the index to that record's 12 bytes.
    fill(a.get(), {"after"});
    EXPECT_EQ(subjects(a.get()), (list{"after"}));
  }
  EXPECT_EQ(read_bytes(dir / "area.sqi").size(), 12u);
  EXPECT_EQ(reopen(dir / "area"), (list{"after"}));
}

// Uses the raw handle so that area_close runs while two readers and a writer are still open. None
// of those message handles is closed here, as closing the area releases them.
TEST(AreaClose, ReleasesMessagesLeftOpen) {
  scratch_dir dir;
  void* handle = area_open((dir / "area").c_str(), AREA_MODE_CREATE, 2);
  ASSERT_NE(handle, nullptr);
  fill(handle, {"one", "two"});
  const msg_functions& fn = table(handle);
  ASSERT_NE(fn.msg_open(handle, 1, 1), nullptr);
  ASSERT_NE(fn.msg_open(handle, 1, MSG_NUMBER_NEXT), nullptr);
  // A new message not yet complete when the area closes is stored, not dropped.
  void* writer = fn.msg_open(handle, 0, 0);
  const msg_header h = make_header("A", "B", "three");
  // Hands over 3 of the 7 text bytes announced, which leaves the message unfinished.
  ASSERT_EQ(fn.msg_write(writer, 0, &h, "par", 3, 7, 0, nullptr), 0);
  EXPECT_EQ(fn.area_close(handle), 0);

  area a(dir / "area", AREA_MODE_OPEN);
  EXPECT_EQ(subjects(a.get()), (list{"one", "two", "three"}));
}

TEST(Kill, OpenHandlesReadOnUntilTheirOwnMessageIsKilled) {
  scratch_dir dir;
  area a(dir / "area", AREA_MODE_CREATE);
  fill(a.get(), {"one", "two", "three"});
  void* first = a.fn().msg_open(a.get(), 1, 1);
  void* last = a.fn().msg_open(a.get(), 1, 3);
  void* middle = a.fn().msg_open(a.get(), 1, 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  ASSERT_NE(middle, nullptr);
  // The links of the frames around it change; the messages themselves do not.
  ASSERT_EQ(a.fn().msg_kill(a.get(), 2), 0);
  fill(a.get(), {"four"});
  char text[8];
  // Reading returns the number of text bytes, 3 for "one", and the string is built from that
  // length rather than from a terminating zero.
  EXPECT_EQ(a.fn().msg_read(first, nullptr, 0, 8, text, 0, nullptr), 3);
  EXPECT_EQ(std::string(text, 3), "one");
  EXPECT_EQ(a.fn().msg_read(last, nullptr, 0, 8, text, 0, nullptr), 5);
  EXPECT_EQ(std::string(text, 5), "three");
  EXPECT_EQ(a.fn().msg_read(middle, nullptr, 0, 8, text, 0, nullptr), -1);
  // Closing still succeeds for the handle whose message was killed, though reading through it
  // fails.
  for (void* msg : {first, last, middle}) EXPECT_EQ(a.fn().msg_close(msg), 0);
}

// The other holder must be a separate process, because fcntl locks do not conflict within one. The
// pipe sets the order: the child reports 'L' once it holds the lock, and only then does the parent
// append.
TEST(AreaLock, AppendWaitsWhileAnotherProcessHoldsTheBase) {
  scratch_dir dir;
  { area a(dir / "area", AREA_MODE_CREATE); }
  const std::string sqd = dir / "area.sqd";
  int to_parent[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another Squish tool: takes the byte-0 lock, looks at the count a while later, lets go.
    const int fd = ::open(sqd.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    // F_SETLK fails at once instead of waiting, so a lock that cannot be had is reported as 'E'.
    char report = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'L' : 'E';
    if (::write(to_parent[1], &report, 1) != 1) ::_exit(1);
    // Gives the parent time to reach its append while the lock is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    unsigned char count_bytes[4] = {};
    // Bytes 4 to 7 of the header hold the message count. It is still 0 if the parent waited; an
    // append made under the lock would have raised it to 1.
    report = ::pread(fd, count_bytes, 4, 4) == 4 && coding::decode_fixed32(count_bytes) == 0
                 ? 'U'   // untouched while locked
                 : 'W';  // written under our lock
    if (::write(to_parent[1], &report, 1) != 1) ::_exit(1);
    ::_exit(0);  // the lock goes with the process
  }
  char report = 0;
  ASSERT_EQ(::read(to_parent[0], &report, 1), 1);
  ASSERT_EQ(report, 'L');
  {
    area a(dir / "area", AREA_MODE_OPEN);
    ASSERT_TRUE(a);
    // Returns only once the child has let go of the lock, by exiting at the latest.
    EXPECT_TRUE(put(a.get(), make_header("A", "B", "after"), "t", ""));
  }
  // The second report waits in the pipe, so it can be read after the append even though it was
  // written before.
  ASSERT_EQ(::read(to_parent[0], &report, 1), 1);
  EXPECT_EQ(report, 'U');
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(to_parent[0]);
  ::close(to_parent[1]);
  area a(dir / "area", AREA_MODE_OPEN);
  EXPECT_EQ(subjects(a.get()), (list{"after"}));
}

}  // namespace
