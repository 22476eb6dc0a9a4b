// Reading staged copies straight out of a data file the library no longer opens, and telling
// what was damaged: bases written by the real library, then patched.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "coding.h"
#include "msgbase/msgbase.h"
#include "msgbase/salvage.h"
#include "support/files.h"
#include "support/paths.h"

namespace {

namespace msgbase = kelvor::msgbase;
using msgbase::area_damage;
using bytes = std::vector<unsigned char>;

struct message {
  std::string subj, ctrl, text;
};

// Offsets of the fields patched below.
constexpr std::size_t num_msg_at = 4, high_msg_at = 8, last_frame_at = 108, free_frame_at = 112;
// These count from the start of a frame, while the four offsets above count from the start of the
// file, so a frame's own offset is added at each use.
constexpr std::size_t frame_next_at = 4, frame_prev_at = 8, frame_length_at = 12,
                      frame_msg_length_at = 16, frame_type_at = 24;

std::uint32_t get32(const bytes& b, std::size_t at) { return coding::decode_fixed32(&b[at]); }
void put32(bytes& b, std::size_t at, std::uint32_t v) { coding::encode_fixed32(&b[at], v); }

// The tests let the library write an area into a scratch directory, read the closed data file into
// memory and patch only copies of those bytes, so one intact base can serve a whole table of
// damage cases.
class Salvage : public ::testing::Test {
 protected:
  // Clears the opener hook, through which other fixtures put in a fake message base, so that the
  // areas here are real files.
  void SetUp() override { msgbase::set_area_open(nullptr); }

  // Writes the messages into a new area and returns its data file; `killed` (a message number)
  // is killed afterwards, so that its frame is free.
  bytes write_area(const std::vector<message>& messages, std::int32_t killed = 0) {
    void* area = msgbase::open_area(path().c_str(), AREA_MODE_CREATE);
    EXPECT_NE(area, nullptr);
    for (const message& m : messages) {
      msg_header header{};
      // The header starts zeroed and the last byte is left out of the copy, so a subject that
      // fills the field still ends in a zero.
      std::strncpy(header.subj, m.subj.c_str(), sizeof header.subj - 1);
      header.orig = net_addr{2, 240, 5, 7};
      header.date_written = msg_stamp{0x4093, 0x9E61};
      void* msg = msgbase::open_message(area, MSG_MODE_CREATE, 0);
      const auto text_len = static_cast<std::int32_t>(m.text.size());
      // The text length is passed twice because the whole text goes out in one call, which makes
      // the piece written and the total the same.
      EXPECT_EQ(msgbase::write_message(msg, 0, &header, m.text.data(), text_len, text_len,
                                       static_cast<std::int32_t>(m.ctrl.size()), m.ctrl.data()),
                0);
      EXPECT_EQ(msgbase::close_message(msg), 0);
    }
    // Killing waits until all messages are written, so `killed` counts in the order of the vector,
    // starting at 1.
    if (killed != 0) {
      EXPECT_EQ(msgbase::kill_message(area, killed), 0);
    }
    // The area is closed before its file is read, so that the bytes returned are those of a
    // finished base.
    EXPECT_EQ(msgbase::close_area(area), 0);
    return testing_support::read_bytes(path() + ".sqd");
  }

  // The headers as the library reads them back.
  std::vector<msg_header> headers() {
    std::vector<msg_header> out;
    void* area = msgbase::open_area(path().c_str(), AREA_MODE_OPEN);
    for (std::int32_t n = 1; n <= msgbase::message_count(area); ++n) {
      void* msg = msgbase::open_message(area, MSG_MODE_READ, n);
      msg_header h{};
      // Zero lengths and null buffers ask for the header alone. Only -1 counts as failure here,
      // since a read of no text has no length to compare.
      EXPECT_NE(msgbase::read_message(msg, &h, 0, 0, nullptr, 0, nullptr), -1);
      EXPECT_EQ(msgbase::close_message(msg), 0);
      out.push_back(h);
    }
    EXPECT_EQ(msgbase::close_area(area), 0);
    return out;
  }

  std::string path() const { return dir / "area"; }

  testing_support::scratch_dir dir;
};

// The destination path ends at the blank behind it; further control lines may follow, as here, or
// nothing at all, as in the next message.
const message one{"one", "\x01ORGAREA: MSG/ONE \x01MSGID: 2:240/5 1", "first text\r"};
const message two{"two", "\x01ORGAREA: MSG/TWO ", "second\rtext\r"};
const message three{"three", "\x01ORGAREA: D:\\MSG\\THREE \x01PID: x", "third text\r"};

// Frame offsets of the messages as the library lays them out, one behind the other.
std::vector<std::size_t> frame_offsets(const std::vector<message>& messages) {
  // The first frame starts behind the 256 bytes of the base header. Each frame takes 28 bytes of
  // frame header, 238 of message header, then control information and text. For `one` that is 28 +
  // 238 + 35 + 11 = 312, so `two` starts at 568, and by the same sum `three` starts at 864.
  std::vector<std::size_t> at{256};
  for (const message& m : messages)
    at.push_back(at.back() + 28 + 238 + m.ctrl.size() + m.text.size());
  // The last offset pushed is the end of the file, not the start of a frame.
  at.pop_back();
  return at;
}

// Joins the subjects in the order found, so that one string comparison checks number, order and
// identity of the copies; an empty string means that none was found.
std::string subjects(const std::vector<msgbase::salvaged_copy>& copies) {
  std::string out;
  for (const auto& c : copies) out += std::string(c.header.subj) + ";";
  return out;
}

TEST_F(Salvage, CopiesComeOutWholeInTheOrderTheyWereWritten) {
  const std::vector<message> written{one, two, three};
  const bytes sqd = write_area(written);
  const std::vector<msg_header> stored = headers();
  const auto copies = msgbase::salvage_copies(sqd);
  ASSERT_EQ(copies.size(), 3u);
  const auto at = frame_offsets(written);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(copies[i].frame_at, at[i]);
    // The comparison covers every byte of the header, and its other side is what the library reads
    // back, not what `write_area` passed in.
    EXPECT_EQ(std::memcmp(&copies[i].header, &stored[i], sizeof(msg_header)), 0);
    EXPECT_EQ(copies[i].ctrl, written[i].ctrl);
    EXPECT_EQ(copies[i].text, written[i].text);
  }
}

// Only what the staging writer wrote is a copy: anything else in the area could choose the
// file it is delivered to.
TEST_F(Salvage, MessagesWithoutASoundDestinationLineAreNoCopies) {
  const bytes sqd = write_area({
      {"no control information", "", "x\r"},
      {"foreign", "\x01PID: x", "x\r"},
      one,
      {"empty path", "\x01ORGAREA:  MSG/X ", "x\r"},
      {"control byte", "\x01ORGAREA: MSG/\x02X ", "x\r"},
      {"no blank behind", "\x01ORGAREA: MSG/X", "x\r"},
      {"lower mark", "\x01orgarea: MSG/X ", "x\r"},
      two,
  });
  // Each rejected message breaks one part of the line: it is absent, its mark is in lower case,
  // its path is empty (two blanks in a row) or holds a control byte, or the closing blank is
  // missing. The two sound messages show that the walk goes on past the rejected ones.
  EXPECT_EQ(subjects(msgbase::salvage_copies(sqd)), "one;two;");
}

TEST_F(Salvage, DamagedFramesAreSkippedAndTheWalkFindsTheFramesBehindThem) {
  const std::vector<message> written{one, two, three};
  const auto at = frame_offsets(written);
  // The frame of `one` really holds 238 + 35 + 11 = 284 bytes. A length of 400 would lead to 684,
  // in the middle of `two`, yet all three must be found, so the walk may not simply jump by the
  // stored length. With 250 the message no longer fits its frame and is dropped, but `two` must
  // still turn up.
  const struct {
    const char* name;
    std::function<void(bytes&)> damage;
    // With the base header zeroed everything is still found, so the walk may not depend on the
    // counts or frame links stored there.
    std::string found;
  } cases[] = {
      {"intact", [](bytes&) {}, "one;two;three;"},
      {"frame id", [&](bytes& b) { b[at[1]] ^= 0x01; }, "one;three;"},
      {"frame length too long", [&](bytes& b) { put32(b, at[0] + frame_length_at, 400); },
       "one;two;three;"},
      {"frame length short of the message",
       [&](bytes& b) { put32(b, at[0] + frame_length_at, 250); }, "two;three;"},
      {"message length beyond the frame",
       [&](bytes& b) {
         // The frame of `two` has room for 238 + 18 + 12 = 268 bytes; one more is the smallest
         // excess, 269.
         put32(b, at[1] + frame_msg_length_at, get32(b, at[1] + frame_length_at) + 1);
       },
       "one;three;"},
      {"frame type free", [&](bytes& b) { b[at[2] + frame_type_at] = 1; }, "one;two;"},
      {"frame type unknown", [&](bytes& b) { b[at[1] + frame_type_at + 1] = 1; }, "one;three;"},
      {"cut in the last text", [](bytes& b) { b.resize(b.size() - 3); }, "one;two;"},
      {"cut in the last frame header", [&](bytes& b) { b.resize(at[2] + 10); }, "one;two;"},
      {"cut in the base header", [](bytes& b) { b.resize(100); }, ""},
      {"base header zeroed", [](bytes& b) { std::fill(b.begin(), b.begin() + 256, 0); },
       "one;two;three;"},
  };
  const bytes sqd = write_area(written);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case patches a fresh copy, so damage does not add up from one case to the next.
    bytes damaged = sqd;
    c.damage(damaged);
    EXPECT_EQ(subjects(msgbase::salvage_copies(damaged)), c.found);
  }
}

TEST_F(Salvage, KilledCopiesStayKilled) {
  // The kill frees the frame, but the bytes of the message may still look whole, so the frame type
  // has to decide.
  const bytes sqd = write_area({one, two, three}, 2);
  EXPECT_EQ(subjects(msgbase::salvage_copies(sqd)), "one;three;");
}

TEST_F(Salvage, TheDamageIsNamedByTheFirstFaultFound) {
  const std::vector<message> written{one, two, three};
  const auto at = frame_offsets(written);
  const bytes sqd = write_area(written, 2);
  // An index entry takes 12 bytes and two messages remain after the kill, so a complete index has
  // 24.
  const std::int64_t index_size = 2 * 12;
  const struct {
    const char* name;
    std::function<void(bytes&)> damage;
    // The size stands in for the index file itself: -1 means that there is none, and 23 is one
    // byte short of two entries.
    std::int64_t index_size;
    // A base of 5 bytes has no complete header either, yet it must be reported as cut short, so
    // the length is judged before the header fields.
    area_damage found;
  } cases[] = {
      {"a few bytes", [](bytes& b) { b.resize(5); }, index_size, area_damage::data_cut_short},
      {"cut short", [](bytes& b) { b.resize(b.size() - 1); }, index_size,
       area_damage::data_cut_short},
      {"header length", [](bytes& b) { b[0] = 0x2C; }, index_size, area_damage::header_damaged},
      {"frame header size", [](bytes& b) { b[130] = 32; }, index_size, area_damage::header_damaged},
      {"count", [](bytes& b) { put32(b, num_msg_at, 7); }, index_size, area_damage::count_mismatch},
      {"both counts",
       [](bytes& b) {
         // Both counts agree with each other here, so the fault shows only against the two
         // messages that are really left.
         put32(b, num_msg_at, 3);
         put32(b, high_msg_at, 3);
       },
       index_size, area_damage::count_mismatch},
      {"last frame's type", [](bytes& b) { b[get32(b, last_frame_at) + frame_type_at] = 2; },
       index_size, area_damage::chain_broken},
      {"a backward link", [&](bytes& b) { put32(b, at[2] + frame_prev_at, at[1]); }, index_size,
       area_damage::chain_broken},
      {"a free chain in a circle",
       [](bytes& b) { put32(b, get32(b, free_frame_at) + frame_next_at, get32(b, free_frame_at)); },
       index_size, area_damage::chain_broken},
      {"index missing", [](bytes&) {}, -1, area_damage::index_missing},
      {"index cut short", [](bytes&) {}, index_size - 1, area_damage::index_cut_short},
      {"nothing found", [](bytes&) {}, index_size, area_damage::unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes damaged = sqd;
    c.damage(damaged);
    // The free frame that links to itself also checks that following a chain comes to an end.
    EXPECT_EQ(msgbase::diagnose_damage(damaged, c.index_size), c.found);
  }
}

}  // namespace
