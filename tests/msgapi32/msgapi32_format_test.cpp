// The files on disk, decoded by the offsets of the documented Squish layout rather than by the
// library itself, so that other Squish tools can read what we write and we can read theirs.
#include <gtest/gtest.h>

#include "msgapi32_fixture.h"

namespace {

using namespace msgapi32_test;
using testing_support::scratch_dir;

// Expected at offset 0 of a message frame; the walk over the chain checks it first to show that a
// link really led to a frame start.
constexpr std::uint32_t kFrameId = 0xAFAE4453;

// Filled by position in header_of, so the order here must stay in step with the list of offsets
// there; sz_sqhdr comes second although it lies at offset 130.
struct base_fields {
  std::uint16_t len, sz_sqhdr;
  std::uint32_t num_msg, high_msg, uid, begin, last, free, last_free, end;
};

// Reads up to byte 131 without checking the size, so a caller passes a complete base header.
base_fields header_of(const std::vector<unsigned char>& sqd) {
  return {u16(sqd, 0),   u16(sqd, 130), u32(sqd, 4),   u32(sqd, 8),   u32(sqd, 20),
          u32(sqd, 104), u32(sqd, 108), u32(sqd, 112), u32(sqd, 116), u32(sqd, 120)};
}

// The type stands last because it follows clen on disk, as a 16-bit field at offset 24; frame_at
// fills the members by position.
struct frame_fields {
  std::uint32_t id, next, prev, frame_length, msg_length, clen;
  std::uint16_t type;
};

// `at` counts from the start of the file. The caller makes sure that the 28-byte frame header lies
// inside sqd, as a link read from disk could point anywhere.
frame_fields frame_at(const std::vector<unsigned char>& sqd, std::uint32_t at) {
  return {u32(sqd, at),      u32(sqd, at + 4),  u32(sqd, at + 8), u32(sqd, at + 12),
          u32(sqd, at + 16), u32(sqd, at + 20), u16(sqd, at + 24)};
}

TEST(SquishFormat, FreshBaseIsTheDocumentedEmptyHeader) {
  scratch_dir dir;
  { area a(dir / "new", AREA_MODE_OPEN_OR_CREATE); }
  const auto sqd = read_bytes(dir / "new.sqd");
  ASSERT_EQ(sqd.size(), 256u);
  EXPECT_TRUE(read_bytes(dir / "new.sqi").empty());
  // Starting from zeros makes the comparison cover the whole header: the counts, the four chain
  // ends and the reserved bytes must all be 0 in an empty base.
  std::vector<unsigned char> expected(256, 0);
  coding::encode_fixed16(&expected[0], 256);    // len
  coding::encode_fixed32(&expected[20], 1);     // uid
  coding::encode_fixed32(&expected[120], 256);  // end_frame
  coding::encode_fixed16(&expected[130], 28);   // sz_sqhdr
  EXPECT_EQ(sqd, expected);
}

TEST(SquishFormat, AppendedMessagesAreChainedFramesWithMatchingIndex) {
  scratch_dir dir;
  // Explicit lengths keep the NULs in the strings, so they count towards the frame size. The sizes
  // become 238 + 11 + 6 = 255, 238 and 238 + 7 + 12 = 257. With 28 bytes of frame header each, the
  // frames start at 256, 539 and 805, and the file ends at 1090.
  const std::string texts[] = {"first\r", "", std::string("third text\r\0", 12)};
  const std::string ctrls[] = {std::string("\x01MSGID: 1\0", 11), "", "\x01PID: t"};
  {
    area a(dir / "area", AREA_MODE_CREATE);
    ASSERT_TRUE(a);
    for (int i = 0; i < 3; ++i) {
      msg_header h = make_header("From", i == 1 ? "SysOp" : "All", "s", i == 2 ? MSGATTR_READ : 0);
      ASSERT_TRUE(put(a.get(), h, texts[i], ctrls[i]));
    }
  }
  const auto sqd = read_bytes(dir / "area.sqd");
  const auto sqi = read_bytes(dir / "area.sqi");
  const base_fields h = header_of(sqd);
  EXPECT_EQ(h.len, 256);
  EXPECT_EQ(h.sz_sqhdr, 28);
  EXPECT_EQ(h.num_msg, 3u);
  EXPECT_EQ(h.high_msg, 3u);
  // The next number to give out, as the messages took 1, 2 and 3.
  EXPECT_EQ(h.uid, 4u);
  EXPECT_EQ(h.free, 0u);
  EXPECT_EQ(h.last_free, 0u);
  EXPECT_EQ(h.end, sqd.size());
  ASSERT_EQ(sqi.size(), 3u * 12);

  // Each step shifts the hash left by 4 bits and adds the lower-cased letter: "All" gives 0x61,
  // 0x67C, 0x682C. The third message goes to "All" too, but is marked read, which adds bit 31.
  const std::uint32_t hashes[] = {0x0000682C, 0x007B0A60, 0x0000682C | 0x80000000u};
  std::uint32_t at = h.begin;
  std::uint32_t prev = 0;
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Checked before decoding, since `at` comes from the file after the first round. The sum is
    // made in size_t so that a wild link cannot wrap past 32 bits and pass.
    ASSERT_LE(std::size_t{at} + 28 + 238, sqd.size());
    const frame_fields f = frame_at(sqd, at);
    const std::uint32_t need = 238 + static_cast<std::uint32_t>(ctrls[i].size() + texts[i].size());
    EXPECT_EQ(f.id, kFrameId);
    EXPECT_EQ(f.prev, prev);
    EXPECT_EQ(f.type, 0);
    EXPECT_EQ(f.frame_length, need);
    EXPECT_EQ(f.msg_length, need);
    EXPECT_EQ(f.clen, ctrls[i].size());
    // XMSG: MSGUID set, umsgid = 1, 2, 3; then control information, then text.
    EXPECT_EQ(u32(sqd, at + 28) & MSGATTR_UID, MSGATTR_UID);
    EXPECT_EQ(u32(sqd, at + 28 + 214), i + 1);
    const auto* data = reinterpret_cast<const char*>(sqd.data()) + at + 28 + 238;
    EXPECT_EQ(std::string(data, ctrls[i].size()), ctrls[i]);
    EXPECT_EQ(std::string(data + ctrls[i].size(), texts[i].size()), texts[i]);
    // Index record i: frame offset, UMSGID, hash of `to` with READ in bit 31.
    EXPECT_EQ(u32(sqi, 12 * i), at);
    EXPECT_EQ(u32(sqi, 12 * i + 4), i + 1);
    EXPECT_EQ(u32(sqi, 12 * i + 8), hashes[i]);
    prev = at;
    // Follows the stored link, not a computed offset, so the comparison with the index proves that
    // both give the same order.
    at = f.next;
  }
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(prev, h.last);
  EXPECT_EQ(h.begin, 256u);  // frames are laid end to end from the header on
}

TEST(SquishFormat, IndexHashOfTheToField) {
  struct hash_case {
    std::string to;
    std::uint32_t hash;
  };
  // The two spellings of SysOp share one hash, so letter case must not count. "John Q. Public" has
  // 14 letters, more than 32 bits hold at 4 bits a letter, so it also covers the folding of the
  // high bits.
  const hash_case cases[] = {
      {"All", 0x0000682C},
      {"SysOp", 0x007B0A60},
      {"sysop", 0x007B0A60},
      {"Areafix", 0x688B7D68},
      {"John Q. Public", 0x17FC0AF3},
      {"\x8F\xE0\xA8\xA2\xA5\xE2\x20\x82\xE1\xA5\xAC", 0x53DEBBFC},  // CP866, bytes unsigned
      {"", 0},
  };
  scratch_dir dir;
  {
    area a(dir / "hash", AREA_MODE_CREATE);
    ASSERT_TRUE(a);
    for (const hash_case& c : cases) ASSERT_TRUE(put(a.get(), make_header("x", c.to, "s"), "", ""));
    // A `to` filling its whole field has no NUL: the hash stops at the field's end.
    ASSERT_TRUE(put(a.get(), make_header("x", std::string(36, 'A'), "s"), "", ""));
    ASSERT_TRUE(put(a.get(), make_header("x", std::string(36, 'a'), "s"), "", ""));
  }
  const auto sqi = read_bytes(dir / "hash.sqi");
  // Records follow the order of appending: record i belongs to cases[i], and the two full-width
  // names come after them at n and n + 1.
  const std::size_t n = std::size(cases);
  ASSERT_EQ(sqi.size(), 12 * (n + 2));
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].to);
    EXPECT_EQ(u32(sqi, 12 * i + 8), cases[i].hash);
  }
  EXPECT_EQ(u32(sqi, 12 * n + 8), u32(sqi, 12 * (n + 1) + 8));
  // Two hashes left at 0 would also be equal, so equality alone is not enough.
  EXPECT_NE(u32(sqi, 12 * n + 8), 0u);
}

TEST(SquishFormat, KillUnlinksShiftsTheIndexAndAppendsToTheFreeChain) {
  scratch_dir dir;
  std::vector<unsigned char> before, sqi_while_open;
  {
    area a(dir / "area", AREA_MODE_CREATE);
    ASSERT_TRUE(a);
    for (const char* subj : {"one", "two", "three", "four"}) {
      ASSERT_TRUE(put(a.get(), make_header("A", "B", subj), subj, ""));
    }
    // Taken before the kills, which move index records; these offsets later tell which frame was
    // which.
    before = read_bytes(dir / "area.sqi");
    ASSERT_EQ(a.fn().msg_kill(a.get(), 2), 0);
    ASSERT_EQ(a.fn().msg_kill(a.get(), 3), 0);  // "four", now third
    sqi_while_open = read_bytes(dir / "area.sqi");
  }
  const std::uint32_t ofs[] = {u32(before, 0), u32(before, 12), u32(before, 24), u32(before, 36)};
  // Each kill leaves a blank record at the old last position, which the close cuts off.
  ASSERT_EQ(sqi_while_open.size(), 48u);
  // Bytes 0 to 23 hold the two live records. The first kill blanked the fourth record and the
  // second kill the third: frame offset 0, then UMSGID and hash all ones.
  EXPECT_EQ(
      std::vector<unsigned char>(sqi_while_open.begin() + 24, sqi_while_open.end()),
      (std::vector<unsigned char>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  const auto sqd = read_bytes(dir / "area.sqd");
  const auto sqi = read_bytes(dir / "area.sqi");
  const base_fields h = header_of(sqd);
  EXPECT_EQ(h.num_msg, 2u);
  EXPECT_EQ(h.high_msg, 2u);
  EXPECT_EQ(h.uid, 5u);  // never reused
  EXPECT_EQ(h.begin, ofs[0]);
  EXPECT_EQ(h.last, ofs[2]);
  EXPECT_EQ(h.free, ofs[1]);
  EXPECT_EQ(h.last_free, ofs[3]);
  ASSERT_EQ(sqi.size(), 24u);
  EXPECT_EQ(u32(sqi, 0), ofs[0]);
  EXPECT_EQ(u32(sqi, 4), 1u);
  // "three" moved up to the second record but keeps its UMSGID 3, so a message's number may change
  // while its UMSGID does not.
  EXPECT_EQ(u32(sqi, 12), ofs[2]);
  EXPECT_EQ(u32(sqi, 16), 3u);

  EXPECT_EQ(frame_at(sqd, ofs[0]).next, ofs[2]);
  EXPECT_EQ(frame_at(sqd, ofs[2]).prev, ofs[0]);
  EXPECT_EQ(frame_at(sqd, ofs[2]).next, 0u);
  // The free chain runs in the order of the kills, "two" and then "four", with links both ways.
  const frame_fields freed[] = {frame_at(sqd, ofs[1]), frame_at(sqd, ofs[3])};
  EXPECT_EQ(freed[0].type, 1);
  EXPECT_EQ(freed[0].prev, 0u);
  EXPECT_EQ(freed[0].next, ofs[3]);
  EXPECT_EQ(freed[1].type, 1);
  EXPECT_EQ(freed[1].prev, ofs[1]);
  EXPECT_EQ(freed[1].next, 0u);
  for (const frame_fields& f : freed) {
    EXPECT_EQ(f.msg_length, 0u);
    EXPECT_EQ(f.clen, 0u);
  }
  EXPECT_EQ(freed[0].frame_length, 238u + 3);  // "two": the size is kept
  EXPECT_EQ(freed[1].frame_length, 238u + 4);  // "four"
}

TEST(SquishFormat, FieldsWeDoNotManageSurviveChanges) {
  scratch_dir dir;
  { area a(dir / "area", AREA_MODE_CREATE); }
  // Edited below and written back, then kept as the expected values for the comparison at the end.
  auto sqd = read_bytes(dir / "area.sqd");
  coding::encode_fixed32(&sqd[12], 7);    // skip_msg
  coding::encode_fixed32(&sqd[16], 99);   // high_water
  coding::encode_fixed32(&sqd[124], 50);  // max_msg
  coding::encode_fixed16(&sqd[128], 30);  // keep_days
  std::memcpy(&sqd[24], "base name", 9);
  sqd[200] = 0x5A;  // reserved
  write_bytes(dir / "area.sqd", sqd);
  {
    // Must open the existing base: AREA_MODE_CREATE would replace it with an empty one and lose
    // the planted values.
    area a(dir / "area", AREA_MODE_OPEN);
    ASSERT_TRUE(a);
    // Two appends and a kill make the library rewrite its own header fields, while one message
    // remains in the base.
    ASSERT_TRUE(put(a.get(), make_header("A", "B", "s"), "t", ""));
    ASSERT_TRUE(put(a.get(), make_header("A", "B", "s"), "t", ""));
    ASSERT_EQ(a.fn().msg_kill(a.get(), 1), 0);
  }
  const auto after = read_bytes(dir / "area.sqd");
  // Four bytes are compared at each offset. keep_days has only two, with sz_sqhdr right behind it,
  // so it is checked separately.
  for (std::size_t at : {12, 16, 24, 124, 200}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(u32(after, at), u32(sqd, at));
  }
  EXPECT_EQ(u16(after, 128), 30);
}

}  // namespace
