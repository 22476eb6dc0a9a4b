// A crash in the middle of a change: the library's writes stop for good after the N-th one, for
// every N, and the base must still open and read, losing at most the message being written.
// The test program supplies its own pwrite and ftruncate, which the library binds to, so every
// write the library makes can be cut off.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "msgapi32_fixture.h"

namespace {

// Writes still allowed before the "crash"; negative: no crash planned.
int writes_left = -1;
bool crashed = false;

bool crash_now() {
  if (writes_left < 0) return false;
  if (writes_left == 0) crashed = true;
  if (crashed) {
    errno = EIO;
    return true;
  }
  --writes_left;
  return false;
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  if (crash_now()) return -1;
  return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, buf, count, offset));
}

extern "C" int ftruncate(int fd, off_t length) {
  if (crash_now()) return -1;
  return static_cast<int>(::syscall(SYS_ftruncate, fd, length));
}

namespace {

using namespace msgapi32_test;
using testing_support::scratch_dir;

using list = std::vector<std::string>;

void fill(void* area, const list& subjects) {
  for (const std::string& s : subjects) ASSERT_TRUE(put(area, make_header("A", "All", s), s, ""));
}

// Every message of the base as it opens afresh; "<unreadable>" marks a message that fails.
std::optional<list> reopen(const std::string& path) {
  area a(path, AREA_MODE_OPEN);
  if (!a) return std::nullopt;
  list out;
  for (std::int32_t n = 1; n <= count(a.get()); ++n) {
    const auto m = get(a.get(), n);
    out.push_back(m ? subject_of(*m) : "<unreadable>");
  }
  return out;
}

// Runs `change` on a fresh copy of the base with the writes cut after 0, 1, 2, ... of them, until
// it completes; after each cut the base must open and pass `check`, and take a new message.
template <typename Change, typename Check>
void cut_every_write(const list& initial, Change change, Check check) {
  for (int cut = 0;; ++cut) {
    SCOPED_TRACE(testing::Message() << "writes before the crash: " << cut);
    scratch_dir dir;
    const std::string path = dir / "area";
    {
      area a(path, AREA_MODE_CREATE);
      fill(a.get(), initial);
    }
    {
      area a(path, AREA_MODE_OPEN);
      ASSERT_TRUE(a);
      writes_left = cut;
      crashed = false;
      change(a.get());
      writes_left = -1;
    }
    const bool completed = !crashed;
    const auto after = reopen(path);
    ASSERT_TRUE(after) << "the base no longer opens";
    check(*after, completed);
    {
      area a(path, AREA_MODE_OPEN);
      fill(a.get(), {"next"});
    }
    const auto later = reopen(path);
    ASSERT_TRUE(later);
    list expected = *after;
    expected.push_back("next");
    EXPECT_EQ(*later, expected);
    if (completed) break;
  }
}

TEST(CrashSafety, InterruptedAppendLosesAtMostTheNewMessage) {
  cut_every_write(
      {"one", "two"},
      [](void* area) { (void)put(area, make_header("A", "All", "three"), "three", "\x01X"); },
      [](const list& seen, bool completed) {
        if (completed || seen.size() == 3) {
          EXPECT_EQ(seen, (list{"one", "two", "three"}));
        } else {
          EXPECT_EQ(seen, (list{"one", "two"}));
        }
      });
}

TEST(CrashSafety, InterruptedKillLeavesEveryListedMessageReadable) {
  for (std::int32_t victim : {1, 2, 3}) {
    SCOPED_TRACE(victim);
    list survivors = {"one", "two", "three"};
    survivors.erase(survivors.begin() + (victim - 1));
    cut_every_write(
        {"one", "two", "three"}, [victim](void* area) { (void)table(area).msg_kill(area, victim); },
        [&survivors](const list& seen, bool completed) {
          if (completed || seen.size() == 2) {
            EXPECT_EQ(seen, survivors);
          } else {
            // Killed or not yet: all three listed, every one readable (while the index moves, a
            // later record may show twice).
            ASSERT_EQ(seen.size(), 3u);
            for (const std::string& s : seen) EXPECT_NE(s, "<unreadable>");
          }
        });
  }
}

}  // namespace
