// Writing and reading messages through the function table: what goes in comes out byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "msgapi32_fixture.h"

namespace {

using namespace msgapi32_test;
using testing_support::scratch_dir;

std::string all_bytes() {
  // iota counts in char, so where char is signed the value wraps from 127 to -128 halfway, and the
  // 256 elements still hold each byte value exactly once.
  std::string s(256, '\0');
  std::iota(s.begin(), s.end(), '\0');
  return s;
}

TEST(MessageRoundTrip, HeaderControlAndTextComeBackExactly) {
  scratch_dir dir;
  area a(dir / "echo", AREA_MODE_CREATE);
  ASSERT_TRUE(a);
  msg_header h = make_header("Joe Sysop", "All", "Hello", MSGATTR_PRIVATE | 0x40000000u);
  h.utc_ofs = -60;
  h.replyto = 77;
  h.replies[8] = 99;
  h.umsgid = 12345;  // the library assigns its own
  // Every byte value, NULs included, and no terminator: stored and returned as given.
  const std::string text = "line one\rline two\r" + all_bytes();
  std::string ctrl = "\x01MSGID: 2:5020/1 1a2b3c4d\x01PID: x 1.0";
  ctrl.push_back('\0');  // the terminator some writers count in the length
  ASSERT_TRUE(put(a.get(), h, text, ctrl));
  // A message with neither text nor control bytes; it is read back below as number 2.
  ASSERT_TRUE(put(a.get(), make_header("B", "C", "second"), "", ""));

  const auto m = get(a.get(), 1);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, text);
  EXPECT_EQ(m->ctrl, ctrl);
  // Two fields may differ from what was given: MSGATTR_UID is set in attr, and umsgid 12345 gives
  // way to 1 because this is the first message of a new area.
  msg_header expected = h;
  expected.attr |= MSGATTR_UID;
  expected.umsgid = 1;
  // Comparing the struct as raw bytes also catches a change in a field that this test never sets.
  EXPECT_EQ(std::memcmp(&m->header, &expected, sizeof expected), 0);

  const auto empty = get(a.get(), 2);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text, "");
  EXPECT_EQ(empty->ctrl, "");
  // Ids count up from 1 in a new area, so the second message gets 2.
  EXPECT_EQ(std::uint32_t{empty->header.umsgid}, 2u);
}

TEST(MessageRoundTrip, TextWrittenInPiecesUpToTheAnnouncedTotal) {
  scratch_dir dir;
  area a(dir / "staging", AREA_MODE_CREATE);
  ASSERT_TRUE(a);
  const msg_header h = make_header("A", "B", "pieces");
  // Mode 0 with number 0 starts a new message instead of opening a stored one.
  void* msg = a.fn().msg_open(a.get(), 0, 0);
  ASSERT_NE(msg, nullptr);
  const std::string ctrl = "\x01ORGAREA: /x ";
  // The first write fixes the total at 17 bytes and delivers 8 of them. The control information is
  // 13 bytes long, which must match the literal above.
  ASSERT_EQ(a.fn().msg_write(msg, 0, &h, "notice\r\r", 8, 8 + 9, 13, ctrl.c_str()), 0);
  // Later calls carry no header, total or control information that counts.
  EXPECT_EQ(a.fn().msg_write(msg, 1, nullptr, "body", 4, 0, 5, "\x01IGNO"), 0);
  // An empty piece is accepted and leaves the 12 bytes written so far as they are.
  EXPECT_EQ(a.fn().msg_write(msg, 1, nullptr, "", 0, 0, 0, nullptr), 0);
  // 12 + 6 would be 18, one more than announced, so the piece is refused as a whole. Nothing of it
  // is kept, which is why the 5 bytes of the next call still fit and end exactly at 17.
  EXPECT_EQ(a.fn().msg_write(msg, 1, nullptr, " texts", 6, 0, 0, nullptr), -1);
  EXPECT_EQ(a.fn().msg_write(msg, 1, nullptr, " text", 5, 0, 0, nullptr), 0);
  // With the total reached, even a single further byte is refused.
  EXPECT_EQ(a.fn().msg_write(msg, 1, nullptr, "!", 1, 0, 0, nullptr), -1);
  EXPECT_EQ(a.fn().msg_text_len(msg), 17);
  EXPECT_EQ(a.fn().msg_close(msg), 0);

  const auto m = get(a.get(), 1);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text, "notice\r\rbody text");
  EXPECT_EQ(m->ctrl, ctrl);
}

TEST(MessageRoundTrip, AnnouncedTextNeverWrittenIsStoredAsNulBytes) {
  scratch_dir dir;
  area a(dir / "area", AREA_MODE_CREATE);
  ASSERT_TRUE(a);
  const msg_header h = make_header("A", "B", "short");
  void* msg = a.fn().msg_open(a.get(), 0, 0);
  // Three of six announced bytes are written; closing the message stores it with the other three
  // as zeros.
  ASSERT_EQ(a.fn().msg_write(msg, 0, &h, "abc", 3, 6, 0, nullptr), 0);
  EXPECT_EQ(count(a.get()), 0);  // not stored before it is complete or closed
  ASSERT_EQ(a.fn().msg_close(msg), 0);
  EXPECT_EQ(count(a.get()), 1);
  const auto m = get(a.get(), 1);
  ASSERT_TRUE(m);
  // The explicit length 6 is needed, since a string built from the bare literal would end at the
  // first NUL.
  EXPECT_EQ(m->text, std::string("abc\0\0\0", 6));
}

TEST(MessageRoundTrip, OneMebibyteMessageReadWholeAndInPieces) {
  scratch_dir dir;
  std::string text(1 << 20, '\0');
  // i * 7 alone repeats every 256 bytes; adding i / 251 shifts the pattern, so a block returned
  // from the wrong place shows. Byte 0 is 0, for example, while byte 256 is (1792 + 1) % 256 = 1.
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>((i * 7 + i / 251) % 256);
  {
    area a(dir / "big", AREA_MODE_CREATE);
    ASSERT_TRUE(a);
    ASSERT_TRUE(put(a.get(), make_header("A", "B", "big"), text,
                    "\x01"
                    "BIG"));
  }
  // Reading through a newly opened area shows that the text came from the stored files and not
  // from the state of the writing handle.
  area a(dir / "big", AREA_MODE_OPEN);
  ASSERT_TRUE(a);
  const auto m = get(a.get(), 1);
  ASSERT_TRUE(m);
  // EXPECT_TRUE on the comparison keeps a failure from printing two strings of a mebibyte each.
  EXPECT_TRUE(m->text == text);

  void* msg = a.fn().msg_open(a.get(), 1, 1);
  ASSERT_NE(msg, nullptr);
  std::string pieces;
  // The buffer size does not divide the text length: three reads return 300007 bytes, the fourth
  // the last 148555, and the fifth 0.
  std::vector<char> buffer(300'007);
  for (std::int32_t offset = 0;;) {
    const std::int32_t got = a.fn().msg_read(
        msg, nullptr, offset, static_cast<std::int32_t>(buffer.size()), buffer.data(), 0, nullptr);
    ASSERT_GE(got, 0);
    // A read at the end of the text returns 0 and not an error, which is what ends this loop.
    if (got == 0) break;
    pieces.append(buffer.data(), static_cast<std::size_t>(got));
    offset += got;
  }
  EXPECT_TRUE(pieces == text);
}

TEST(MessageRead, NeverWritesMoreThanTheCountsAllow) {
  scratch_dir dir;
  area a(dir / "area", AREA_MODE_CREATE);
  ASSERT_TRUE(a);
  ASSERT_TRUE(put(a.get(), make_header("A", "B", "s"), "0123456789",
                  "\x01"
                  "ABCDEF"));
  void* msg = a.fn().msg_open(a.get(), 1, 1);
  ASSERT_NE(msg, nullptr);

  struct read_case {
    std::int32_t offset, text_bytes, ctrl_bytes, result;
    const char* text;
    const char* ctrl;
  };
  // The text holds 10 bytes and the control information 7. Asking for 10 bytes at offset 8 gives
  // the last 2, while offsets 10 and 50 give 0 without failing. The offset applies to the text
  // alone: the third case starts at the end of the text and still gets the control bytes from
  // their beginning.
  const read_case cases[] = {
      {0, 4, 3, 4, "0123",
       "\x01"
       "AB"},
      {8, 10, 0, 2, "89", ""},
      {10, 5, 10, 0, "",
       "\x01"
       "ABCDEF"},
      {50, 5, 0, 0, "", ""},
      {0, 0, 1, 0, "", "\x01"},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::array<char, 32> text;
    std::array<char, 32> ctrl;
    // The filler makes each written byte visible, and no expected result contains it.
    text.fill('#');
    ctrl.fill('#');
    EXPECT_EQ(a.fn().msg_read(msg, nullptr, c.offset, c.text_bytes, text.data(), c.ctrl_bytes,
                              ctrl.data()),
              c.result);
    const std::string want_text = c.text;
    const std::string want_ctrl = c.ctrl;
    EXPECT_EQ(std::string(text.data(), want_text.size()), want_text);
    // The byte right after the expected ones must still be filler, so neither an extra byte nor a
    // terminating NUL may be added.
    EXPECT_EQ(text[want_text.size()], '#');
    EXPECT_EQ(std::string(ctrl.data(), want_ctrl.size()), want_ctrl);
    EXPECT_EQ(ctrl[want_ctrl.size()], '#');
  }
  // Unlike an offset past the end, a negative one is an error.
  EXPECT_EQ(a.fn().msg_read(msg, nullptr, -1, 1, nullptr, 0, nullptr), -1);
  EXPECT_EQ(a.fn().msg_close(msg), 0);
}

TEST(MessageCalls, RefusedCallsFailWithTheirCodes) {
  scratch_dir dir;
  area a(dir / "area", AREA_MODE_CREATE);
  ASSERT_TRUE(a);
  const msg_functions& fn = a.fn();
  ASSERT_TRUE(put(a.get(), make_header("A", "B", "one"), "x", ""));
  const msg_header h = make_header("A", "B", "s");

  // The area holds one message, so reading number 2 is one past the end. Mode 0 is refused with a
  // number other than 0, and mode 2 is refused although message 1 exists.
  for (auto [mode, number] : {std::pair<std::uint16_t, std::int32_t>{1, 0},
                              {1, 2},
                              {1, -1},
                              {1, -2},
                              {0, 1},
                              {2, 1},
                              {0, -3}}) {
    SCOPED_TRACE(testing::Message() << mode << "/" << number);
    EXPECT_EQ(fn.msg_open(a.get(), mode, number), nullptr);
  }

  void* reader = fn.msg_open(a.get(), 1, 1);
  void* writer = fn.msg_open(a.get(), 0, 0);
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(writer, nullptr);
  char buf[4];
  // A handle works in one direction: one opened for reading cannot write, and a new message cannot
  // be read.
  EXPECT_EQ(fn.msg_write(reader, 0, &h, "t", 1, 1, 0, nullptr), -1);
  EXPECT_EQ(fn.msg_read(writer, nullptr, 0, 4, buf, 0, nullptr), -1);
  EXPECT_EQ(fn.msg_write(writer, 1, nullptr, "t", 1, 0, 0, nullptr), -1);  // nothing announced
  EXPECT_EQ(fn.msg_write(writer, 0, nullptr, "t", 1, 1, 0, nullptr), -1);  // no header
  EXPECT_EQ(fn.msg_write(writer, 0, &h, "text", 4, 3, 0, nullptr), -1);    // past the total
  EXPECT_EQ(fn.msg_write(writer, 0, &h, nullptr, 4, 4, 0, nullptr), -1);
  EXPECT_EQ(fn.msg_write(writer, 0, &h, "t", 1, 1, -1, nullptr), -1);
  // This valid first write succeeds after five refused ones, so a refused call must leave the
  // writer as it was.
  EXPECT_EQ(fn.msg_write(writer, 0, &h, "t", 1, 2, 0, nullptr), 0);
  EXPECT_EQ(fn.msg_write(writer, 0, &h, "t", 1, 2, 0, nullptr), -1);  // header only once

  // Pointers that are not live handles of this library.
  std::array<unsigned char, 64> junk{};
  // junk is readable memory and not null, so a call has to recognise that it is no handle; a null
  // check alone would not pass here.
  EXPECT_EQ(fn.msg_open(junk.data(), 1, 1), nullptr);
  EXPECT_EQ(fn.msg_close(junk.data()), -1);
  EXPECT_EQ(fn.msg_read(junk.data(), nullptr, 0, 0, nullptr, 0, nullptr), -1);
  EXPECT_EQ(fn.msg_text_len(junk.data()), -1);
  EXPECT_EQ(fn.msg_ctrl_len(nullptr), -1);
  EXPECT_EQ(fn.msg_kill(junk.data(), 1), -1);
  EXPECT_EQ(fn.area_close(nullptr), -1);

  EXPECT_EQ(fn.msg_close(reader), 0);
  EXPECT_EQ(fn.msg_close(writer), 0);
  // Closing the writer stored its message although only 1 of the 2 announced bytes was written, so
  // the count rises from 1 to 2.
  EXPECT_EQ(count(a.get()), 2);
}

// The frame mark travels with its message: kills before it and a reopen keep it, a new message
// starts without one, and the message's own bytes stay as they were.
TEST(MessageCalls, FrameMarkIsKeptWithItsMessage) {
  scratch_dir dir;
  const std::string path = dir / "staging";
  {
    area a(path, AREA_MODE_CREATE);
    ASSERT_TRUE(a);
    for (const char* subj : {"one", "two", "three"}) {
      ASSERT_TRUE(put(a.get(), make_header("A", "B", subj), subj, "\x01X"));
    }
    void* msg = a.fn().msg_open(a.get(), MSG_MODE_READ, 3);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(a.fn().msg_get_mark(msg), 0);
    EXPECT_EQ(a.fn().msg_set_mark(msg, 1), 0);
    EXPECT_EQ(a.fn().msg_get_mark(msg), 1);
    EXPECT_EQ(a.fn().msg_close(msg), 0);
    // Message "three", which carries the mark, moves from number 3 to number 2 by this kill.
    ASSERT_EQ(a.fn().msg_kill(a.get(), 1), 0);
    void* created = a.fn().msg_open(a.get(), MSG_MODE_CREATE, 0);
    EXPECT_EQ(a.fn().msg_get_mark(created), -1);  // not a stored message yet
    // Closed without a write, this message is not stored and does not add to the count checked
    // below.
    EXPECT_EQ(a.fn().msg_close(created), 0);
    ASSERT_TRUE(put(a.get(), make_header("A", "B", "four"), "four", ""));
  }
  area a(path, AREA_MODE_OPEN);
  ASSERT_TRUE(a);
  // Three messages, less the killed one, plus "four": the order is now "two", "three", "four".
  ASSERT_EQ(count(a.get()), 3);
  for (const auto& [number, mark] : {std::pair{1, 0}, {2, 1}, {3, 0}}) {
    SCOPED_TRACE(number);
    void* msg = a.fn().msg_open(a.get(), MSG_MODE_READ, number);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(a.fn().msg_get_mark(msg), mark);
    EXPECT_EQ(a.fn().msg_close(msg), 0);
  }
  const auto marked = get(a.get(), 2);
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->text, "three");
  EXPECT_EQ(std::string(marked->header.subj), "three");
}

// A message killed after it was opened is not marked: the frame may hold another one by then.
TEST(MessageCalls, FrameMarkOfAKilledMessageIsRefused) {
  scratch_dir dir;
  area a(dir / "staging", AREA_MODE_CREATE);
  ASSERT_TRUE(a);
  ASSERT_TRUE(put(a.get(), make_header("A", "B", "one"), "one", ""));
  void* msg = a.fn().msg_open(a.get(), MSG_MODE_READ, 1);
  ASSERT_NE(msg, nullptr);
  // The kill succeeds while a reading handle is open on the same message, and that handle must
  // still close normally below.
  ASSERT_EQ(a.fn().msg_kill(a.get(), 1), 0);
  EXPECT_EQ(a.fn().msg_set_mark(msg, 1), -1);
  EXPECT_EQ(a.fn().msg_close(msg), 0);
}

TEST(MessageCalls, FunctionTableHasTheUnusedSlotsEmpty) {
  scratch_dir dir;
  area a(dir / "area", AREA_MODE_CREATE);
  ASSERT_TRUE(a);
  // Reads the table as a plain array of pointers, which relies on function pointers having the
  // size of void*.
  const auto* slots = reinterpret_cast<void* const*>(&a.fn());
  for (int slot = 0; slot < MSG_FUNCTION_SLOTS; ++slot) {
    SCOPED_TRACE(slot);
    // Comparing the two conditions checks both directions: slots 8 to 13 must be null and the
    // others must not be.
    EXPECT_EQ(slots[slot] == nullptr, slot >= 8 && slot <= 13);
  }
}

}  // namespace
