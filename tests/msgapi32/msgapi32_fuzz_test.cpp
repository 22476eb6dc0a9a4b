// Damage at every byte: each truncation of the .sqd and .sqi and many random byte changes of a
// valid base (messages, a killed one on the free chain) go through every call a reader or writer
// makes. Nothing may crash, read or write out of bounds (the sanitizer build watches) or loop;
// only the codes of the interface may come back.
#include <gtest/gtest.h>

#include <random>

#include "msgapi32_fixture.h"

namespace {

using namespace msgapi32_test;
using testing_support::scratch_dir;

using bytes = std::vector<unsigned char>;

struct base_files {
  bytes sqd, sqi;
};

base_files make_base(const std::string& path) {
  {
    area a(path, AREA_MODE_CREATE);
    EXPECT_TRUE(a);
    for (const char* subj : {"one", "two", "three", "four"}) {
      EXPECT_TRUE(put(a.get(), make_header("A", "B", subj), std::string("text of ") + subj,
                      std::string("\x01MSGID: 2:5020/1 ") + subj));
    }
    EXPECT_EQ(a.fn().msg_kill(a.get(), 2), 0);
  }
  return {read_bytes(path + ".sqd"), read_bytes(path + ".sqi")};
}

// Everything a caller may do with an area, each result only checked against the interface.
void exercise(const std::string& path) {
  void* area = area_open(path.c_str(), AREA_MODE_OPEN, AREA_TYPE_SQUISH);
  if (area == nullptr) return;
  const msg_functions& fn = table(area);
  const std::int32_t n = count(area);
  ASSERT_GE(n, 0);
  char text[64], ctrl[64];
  msg_header header{};
  for (std::int32_t number = 1; number <= n + 1; ++number) {
    void* msg = fn.msg_open(area, MSG_MODE_READ, number);
    if (msg == nullptr) continue;
    const std::int32_t text_len = fn.msg_text_len(msg);
    const std::int32_t ctrl_len = fn.msg_ctrl_len(msg);
    EXPECT_GE(text_len, 0);
    EXPECT_GE(ctrl_len, 0);
    const std::int32_t got = fn.msg_read(msg, &header, 0, sizeof text, text, sizeof ctrl, ctrl);
    EXPECT_TRUE(got == -1 || (got >= 0 && got <= std::min<std::int32_t>(text_len, sizeof text)));
    (void)fn.msg_read(msg, nullptr, 3, sizeof text, text, 0, nullptr);
    EXPECT_EQ(fn.msg_close(msg), 0);
  }
  // The walk with "the next one" ends within the count, whatever the index says.
  int steps = 0;
  while (void* msg = fn.msg_open(area, MSG_MODE_READ, MSG_NUMBER_NEXT)) {
    EXPECT_EQ(fn.msg_close(msg), 0);
    ASSERT_LE(++steps, n);
  }
  // A change the library accepted never leaves a base that no longer opens.
  bool changed = put(area, make_header("C", "D", "new"), "new text", "\x01PID: x");
  changed = fn.msg_kill(area, 1) == 0 || changed;
  changed = fn.msg_kill(area, count(area)) == 0 || changed;
  EXPECT_EQ(fn.area_close(area), 0);
  if (changed) {
    area = area_open(path.c_str(), AREA_MODE_OPEN, AREA_TYPE_SQUISH);
    ASSERT_NE(area, nullptr) << "a change made the base unreadable";
    EXPECT_EQ(table(area).area_close(area), 0);
  }
}

TEST(BaseFuzz, EveryTruncationFailsCleanly) {
  scratch_dir dir;
  const std::string path = dir / "area";
  const base_files files = make_base(path);
  for (const bool cut_sqd : {true, false}) {
    const bytes& whole = cut_sqd ? files.sqd : files.sqi;
    for (std::size_t size = 0; size < whole.size(); ++size) {
      SCOPED_TRACE((cut_sqd ? ".sqd cut to " : ".sqi cut to ") + std::to_string(size));
      const bytes cut(whole.begin(), whole.begin() + static_cast<long>(size));
      write_bytes(path + ".sqd", cut_sqd ? cut : files.sqd);
      write_bytes(path + ".sqi", cut_sqd ? files.sqi : cut);
      exercise(path);
    }
  }
}

TEST(BaseFuzz, RandomByteChangesNeverCrashOrHang) {
  scratch_dir dir;
  const std::string path = dir / "area";
  const base_files files = make_base(path);
  std::mt19937 random(20260217);
  std::uniform_int_distribution<int> value(0, 255);
  // Texts are short, so nearly every change lands in a header, a link or the index.
  std::uniform_int_distribution<std::size_t> in_sqd(0, files.sqd.size() - 1);
  std::uniform_int_distribution<std::size_t> in_sqi(0, files.sqi.size() - 1);
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    base_files damaged = files;
    for (int c = 0; c <= round % 3; ++c) {
      const auto v = static_cast<unsigned char>(value(random));
      if (round % 4 == 0) {
        damaged.sqi[in_sqi(random)] = v;
      } else {
        damaged.sqd[in_sqd(random)] = v;
      }
    }
    write_bytes(path + ".sqd", damaged.sqd);
    write_bytes(path + ".sqi", damaged.sqi);
    exercise(path);
  }
}

}  // namespace
