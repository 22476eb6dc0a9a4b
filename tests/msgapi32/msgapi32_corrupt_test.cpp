// Damaged bases: each case patches a valid three-message base and expects a clean refusal (a
// null handle or -1), never a crash or a read outside the files. The sanitizer build watches the
// bounds; the cases check that the damage is noticed where it matters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "msgapi32_fixture.h"

namespace {

using namespace msgapi32_test;
using testing_support::scratch_dir;

using bytes = std::vector<unsigned char>;

void set32(bytes& b, std::size_t at, std::uint32_t v) { coding::encode_fixed32(&b[at], v); }
void set16(bytes& b, std::size_t at, std::uint16_t v) { coding::encode_fixed16(&b[at], v); }

struct base_files {
  bytes sqd;
  bytes sqi;
  std::uint32_t frame(int number) const { return u32(sqi, 12 * (number - 1)); }
};

struct damage {
  const char* name;
  std::function<void(base_files&)> apply;
  // Per message 1..3: whether it still reads; empty when the area must not open at all.
  std::string readable;
};

base_files make_base(const std::string& path) {
  area a(path, AREA_MODE_CREATE);
  EXPECT_TRUE(a);
  for (const char* subj : {"one", "two", "three"}) {
    EXPECT_TRUE(put(a.get(), make_header("A", "B", subj), std::string("text of ") + subj,
                    "\x01"
                    "CTRL"));
  }
  return {read_bytes(path + ".sqd"), read_bytes(path + ".sqi")};
}

const damage kDamages[] = {
    // The base header, checked when the area opens.
    {"sqd shorter than its header", [](base_files& f) { f.sqd.resize(255); }, ""},
    {"sqd cut inside the last frame", [](base_files& f) { f.sqd.resize(f.sqd.size() - 1); }, ""},
    {"len below 256", [](base_files& f) { set16(f.sqd, 0, 255); }, ""},
    {"len 1024", [](base_files& f) { set16(f.sqd, 0, 1024); }, ""},
    {"high_msg differs from num_msg", [](base_files& f) { set32(f.sqd, 8, 4); }, ""},
    {"index shorter than num_msg records",
     [](base_files& f) {
       set32(f.sqd, 4, 4);
       set32(f.sqd, 8, 4);
     },
     ""},
    {"index cut inside a record", [](base_files& f) { f.sqi.resize(30); }, ""},
    {"huge message count",
     [](base_files& f) {
       set32(f.sqd, 4, 0x7FFFFFFF);
       set32(f.sqd, 8, 0x7FFFFFFF);
       set32(f.sqd, 20, 0xFFFFFFFF);
     },
     ""},
    {"uid below the message count", [](base_files& f) { set32(f.sqd, 20, 0); }, ""},
    {"begin_frame 0 with messages", [](base_files& f) { set32(f.sqd, 104, 0); }, ""},
    {"last_frame past end_frame", [](base_files& f) { set32(f.sqd, 108, u32(f.sqd, 120)); }, ""},
    {"last_frame inside the header", [](base_files& f) { set32(f.sqd, 108, 100); }, ""},
    {"free chain with one end only", [](base_files& f) { set32(f.sqd, 112, 256); }, ""},
    {"free chain on a message frame",
     [](base_files& f) {
       set32(f.sqd, 112, 256);
       set32(f.sqd, 116, 256);
     },
     ""},
    {"end_frame past the file",
     [](base_files& f) { set32(f.sqd, 120, static_cast<std::uint32_t>(f.sqd.size() + 1)); }, ""},
    {"end_frame inside the header", [](base_files& f) { set32(f.sqd, 120, 100); }, ""},
    {"sz_sqhdr 20", [](base_files& f) { set16(f.sqd, 130, 20); }, ""},
    {"first frame with a wrong id", [](base_files& f) { set32(f.sqd, f.frame(1), 0x12345678); },
     ""},
    {"first frame is free", [](base_files& f) { set16(f.sqd, f.frame(1) + 24, 1); }, ""},
    {"last frame links on", [](base_files& f) { set32(f.sqd, f.frame(3) + 4, f.frame(1)); }, ""},
    // One message's index record or frame, checked when that message opens.
    {"frame id wrong", [](base_files& f) { set32(f.sqd, f.frame(2), 0); }, "+-+"},
    {"index offset 0 (being written)", [](base_files& f) { set32(f.sqi, 12, 0); }, "+-+"},
    {"index offset inside the header", [](base_files& f) { set32(f.sqi, 12, 100); }, "+-+"},
    {"index offset past the file", [](base_files& f) { set32(f.sqi, 12, 0xFFFFFFF0); }, "+-+"},
    {"index offset into the middle of a frame",
     [](base_files& f) { set32(f.sqi, 12, f.frame(2) + 40); }, "+-+"},
    {"msg_length above frame_length",
     [](base_files& f) { set32(f.sqd, f.frame(2) + 16, u32(f.sqd, f.frame(2) + 12) + 1); }, "+-+"},
    {"msg_length below the XMSG", [](base_files& f) { set32(f.sqd, f.frame(2) + 16, 200); }, "+-+"},
    {"clen past msg_length", [](base_files& f) { set32(f.sqd, f.frame(2) + 20, 0xFFFFFFFF); },
     "+-+"},
    {"frame_length past end_frame",
     [](base_files& f) { set32(f.sqd, f.frame(2) + 12, 0x7FFFFFFF); }, "+-+"},
    {"frame being updated (type 3)", [](base_files& f) { set16(f.sqd, f.frame(2) + 24, 3); },
     "+-+"},
    {"index points at a free frame", [](base_files& f) { set16(f.sqd, f.frame(2) + 24, 1); },
     "+-+"},
    {"link out of range", [](base_files& f) { set32(f.sqd, f.frame(2) + 8, 0xFFFFFF00); }, "+-+"},
};

TEST(CorruptBase, EveryDamageIsRefusedCleanly) {
  for (const damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    scratch_dir dir;
    const std::string path = dir / "area";
    base_files files = make_base(path);
    d.apply(files);
    write_bytes(path + ".sqd", files.sqd);
    write_bytes(path + ".sqi", files.sqi);

    if (d.readable.empty()) {
      EXPECT_EQ(area_open(path.c_str(), AREA_MODE_OPEN, 2), nullptr);
      // Opening with creation allowed must not mistake a damaged base for a missing one.
      EXPECT_EQ(area_open(path.c_str(), AREA_MODE_OPEN_OR_CREATE, 2), nullptr);
    } else {
      area a(path, AREA_MODE_OPEN);
      ASSERT_TRUE(a);
      std::string seen;
      for (std::int32_t n = 1; n <= 3; ++n) seen += get(a.get(), n) ? '+' : '-';
      EXPECT_EQ(seen, d.readable);
      // Changing the damaged message is refused too, and leaves the files as they were.
      const std::int32_t bad = static_cast<std::int32_t>(d.readable.find('-')) + 1;
      EXPECT_EQ(a.fn().msg_kill(a.get(), bad), -1);
    }
    EXPECT_EQ(read_bytes(path + ".sqd"), files.sqd);
    EXPECT_EQ(read_bytes(path + ".sqi"), files.sqi);
  }
}

// The header names the first and the last frame of the chain; an index that lists either of them
// under another number must not steer a kill into freeing a frame the header still names.
TEST(CorruptBase, KillRefusesAChainEndListedUnderAnotherNumber) {
  const struct {
    const char* name;
    std::int32_t number;  // listed at the frame of message `frame_of`, then killed
    int frame_of;
  } cases[] = {{"message 1 listed at the last frame", 1, 3},
               {"message 3 listed at the first frame", 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    const std::string path = dir / "area";
    base_files files = make_base(path);
    set32(files.sqi, 12 * (c.number - 1), files.frame(c.frame_of));
    write_bytes(path + ".sqi", files.sqi);
    {
      area a(path, AREA_MODE_OPEN);
      ASSERT_TRUE(a);
      EXPECT_EQ(a.fn().msg_kill(a.get(), c.number), -1);
    }
    EXPECT_EQ(read_bytes(path + ".sqd"), files.sqd);
    EXPECT_EQ(read_bytes(path + ".sqi"), files.sqi);
    area again(path, AREA_MODE_OPEN);
    EXPECT_TRUE(again);
  }
}

TEST(CorruptBase, MissingOrEmptyFilesDoNotOpen) {
  scratch_dir dir;
  const std::string path = dir / "area";
  make_base(path);
  std::filesystem::remove(path + ".sqi");
  EXPECT_EQ(area_open(path.c_str(), AREA_MODE_OPEN, 2), nullptr);
  write_bytes(path + ".sqd", {});
  EXPECT_EQ(area_open(path.c_str(), AREA_MODE_OPEN, 2), nullptr);
}

TEST(CorruptBase, UnknownFrameHeaderSizeIsReadButNeverChanged) {
  scratch_dir dir;
  const std::string path = dir / "area";
  base_files files = make_base(path);
  // A later version with a 32-byte frame header: the last frame ends four bytes later.
  set16(files.sqd, 130, 32);
  set32(files.sqd, 120, u32(files.sqd, 120) + 4);
  files.sqd.resize(files.sqd.size() + 4);
  write_bytes(path + ".sqd", files.sqd);
  {
    area a(path, AREA_MODE_OPEN_OR_CREATE);
    ASSERT_TRUE(a);
    EXPECT_FALSE(put(a.get(), make_header("A", "B", "new"), "t", ""));
    EXPECT_EQ(a.fn().msg_kill(a.get(), 1), -1);
    EXPECT_EQ(count(a.get()), 3);
  }
  EXPECT_EQ(read_bytes(path + ".sqd"), files.sqd);
  EXPECT_EQ(read_bytes(path + ".sqi"), files.sqi);
}

TEST(CorruptBase, FileCutShortAfterAMessageWasOpened) {
  scratch_dir dir;
  const std::string path = dir / "area";
  make_base(path);
  area a(path, AREA_MODE_OPEN);
  void* msg = a.fn().msg_open(a.get(), 1, 3);
  ASSERT_NE(msg, nullptr);
  ASSERT_EQ(::truncate((path + ".sqd").c_str(), 600), 0);
  char text[64];
  EXPECT_EQ(a.fn().msg_read(msg, nullptr, 0, 64, text, 0, nullptr), -1);
  EXPECT_EQ(a.fn().msg_close(msg), 0);
  // The header is unchanged, so the sizes are not looked at again on every open: what lies whole
  // before the cut still reads, and a read that reaches the cut fails (above).
  void* first = a.fn().msg_open(a.get(), 1, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_GT(a.fn().msg_read(first, nullptr, 0, 64, text, 0, nullptr), 0);
  EXPECT_EQ(a.fn().msg_close(first), 0);
  // A fresh open checks the header against the files again.
  EXPECT_EQ(area_open(path.c_str(), AREA_MODE_OPEN, 2), nullptr);
}

}  // namespace
