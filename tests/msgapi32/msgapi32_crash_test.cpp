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

// Offsets of the frames met walking a chain from `first` along the next links, at most
// `limit` of them (a longer walk is a cycle).
std::vector<std::uint32_t> walk(const std::vector<unsigned char>& sqd, std::uint32_t first,
                                std::size_t limit) {
  std::vector<std::uint32_t> seen;
  for (std::uint32_t at = first; at != 0 && seen.size() <= limit; at = u32(sqd, at + 4)) {
    if (at + 28 > sqd.size()) break;
    seen.push_back(at);
  }
  return seen;
}

// The chains as readers that browse by links see them: the message chain lists the frames of
// the index in its order, and the free chain ends at the header's last free frame. The index
// holds exactly the counted records.
void expect_sound_chains(const std::string& path, bool message_chain) {
  const auto sqd = read_bytes(path + ".sqd"), sqi = read_bytes(path + ".sqi");
  const std::uint32_t num_msg = u32(sqd, 4);
  EXPECT_EQ(sqi.size(), 12u * num_msg) << "index size";
  std::vector<std::uint32_t> indexed;
  for (std::uint32_t k = 0; k < num_msg; ++k) indexed.push_back(u32(sqi, 12 * k));
  if (message_chain) {
    EXPECT_EQ(walk(sqd, u32(sqd, 104), num_msg), indexed) << "message chain";
  }
  const auto free_chain = walk(sqd, u32(sqd, 112), sqd.size() / 28);
  if (!free_chain.empty()) {
    EXPECT_EQ(free_chain.back(), u32(sqd, 116)) << "free chain";
  }
}

// Runs `change` on a fresh copy of the base with the writes cut after 0, 1, 2, ... of them, until
// it completes; after each cut the base must open and pass `check`, and take a new message.
// `prepare` runs on the base before the change; a killed message gives it a free chain.
// After a kill, cut short or not, a further kill of message 1 must remove just the first listed
// message (the delivery of staged copies relies on it); it also brings the chain back in step.
template <typename Change, typename Check>
void cut_every_write(const list& initial, Change change, Check check, bool kills = false,
                     void (*prepare)(void*) = nullptr) {
  for (int cut = 0;; ++cut) {
    SCOPED_TRACE(testing::Message() << "writes before the crash: " << cut);
    scratch_dir dir;
    const std::string path = dir / "area";
    {
      area a(path, AREA_MODE_CREATE);
      if (prepare != nullptr) prepare(a.get());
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
    list expected = *after;
    if (kills) {
      {
        area a(path, AREA_MODE_OPEN);
        ASSERT_TRUE(a);
        ASSERT_EQ(table(a.get()).msg_kill(a.get(), 1), 0) << "a later kill refuses";
      }
      const auto killed = reopen(path);
      ASSERT_TRUE(killed);
      expected.erase(expected.begin());
      EXPECT_EQ(*killed, expected);
    }
    {
      area a(path, AREA_MODE_OPEN);
      fill(a.get(), {"next"});
    }
    const auto later = reopen(path);
    ASSERT_TRUE(later);
    expected.push_back("next");
    EXPECT_EQ(*later, expected);
    // The next change has mended any link or count the crash left unwritten.
    expect_sound_chains(path, true);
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
  // Once with an empty free chain, once with a killed message on it.
  void (*prepares[])(void*) = {nullptr, [](void* area) {
                                 fill(area, {"gone"});
                                 ASSERT_EQ(table(area).msg_kill(area, 1), 0);
                               }};
  for (const auto prepare : prepares) {
    for (std::int32_t victim : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "victim " << victim << (prepare ? ", free frame" : ""));
      list survivors = {"one", "two", "three"};
      survivors.erase(survivors.begin() + (victim - 1));
      cut_every_write(
          {"one", "two", "three"},
          [victim](void* area) { (void)table(area).msg_kill(area, victim); },
          [&survivors](const list& seen, bool completed) {
            // Killed or not yet, every message readable and none listed twice.
            if (completed || seen != list{"one", "two", "three"}) {
              EXPECT_EQ(seen, survivors);
            }
          },
          true, prepare);
    }
  }
}

}  // namespace
