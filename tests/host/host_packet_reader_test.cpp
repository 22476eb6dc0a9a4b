// The packet reader: the three header kinds, damaged packets that keep the messages before
// the damage and report where it is, and paths that name no regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "coding.h"
#include "ftn_address.h"
#include "packet_reader.h"
#include "packet_writer.h"
#include "support/files.h"
#include "support/paths.h"

namespace {

using testing_support::read_bytes;
using testing_support::write_bytes;
using tosser::packet_reader;
using tosser::pkt::packet_kind;

// Checks the packet reader from both ends: header tests encode 58 or so bytes in memory and parse
// them back, while the others write whole packets with packet_writer and read them from a scratch
// folder. The DamagedPacket fixture writes three good messages and works out by itself where their
// parts lie; its tests then cut, patch or extend a copy of those bytes and compare the messages,
// step, offset and warnings that come back. The last tests cover a text of over 1 MiB and paths
// that are not regular files.
TEST(PacketHeader, KindsAndAddresses) {
  struct row {
    const char* name;
    packet_kind written;
    net_addr orig, dest;
    packet_kind read;
    net_addr want_orig, want_dest;
  };
  // The written and read addresses differ in the first row alone: a type 2 header has no room for
  // points, so 2:240/5.7 comes back as 2:240/5.
  const row rows[] = {
      // Plain type 2 carries zones at 34/36 and no points.
      {"type 2",
       packet_kind::type2,
       {2, 240, 5, 7},
       {1, 261, 100, 3},
       packet_kind::type2,
       {2, 240, 5, 0},
       {1, 261, 100, 0}},
      {"type 2+",
       packet_kind::type2plus,
       {2, 240, 5, 7},
       {1, 261, 100, 3},
       packet_kind::type2plus,
       {2, 240, 5, 7},
       {1, 261, 100, 3}},
      {"type 2.2",
       packet_kind::type22,
       {2, 240, 5, 7},
       {1, 261, 100, 3},
       packet_kind::type22,
       {2, 240, 5, 7},
       {1, 261, 100, 3}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    tosser::packet_header_fields fields;
    fields.kind = r.written;
    fields.orig = r.orig;
    fields.dest = r.dest;
    fields.password = "SECRET";
    unsigned char bytes[tosser::pkt::header_size];
    tosser::encode_packet_header(fields, bytes);
    std::string what;
    auto h = tosser::parse_packet_header(bytes, what);
    // Stops here on failure, because the checks below dereference the result; the parser's reason
    // is printed with it.
    ASSERT_TRUE(h.has_value()) << what;
    EXPECT_EQ(h->kind, r.read);
    EXPECT_EQ(tosser::address_string(h->orig), tosser::address_string(r.want_orig));
    EXPECT_EQ(tosser::address_string(h->dest), tosser::address_string(r.want_dest));
    EXPECT_EQ(h->password, "SECRET");
  }
}

TEST(PacketHeader, PointWithAuxNetAndBrokenCapabilityCopy) {
  tosser::packet_header_fields fields;
  fields.orig = {2, 240, 5, 12};
  fields.dest = {2, 240, 1, 0};
  unsigned char b[tosser::pkt::header_size];
  tosser::encode_packet_header(fields, b);
  // A point sending with origNet -1 keeps its net in the aux field.
  coding::encode_fixed16(b + tosser::pkt::orig_net, 0xFFFF);
  // The parser has to replace the net 0xFFFF by this 240, or the origin would not read back as
  // 2:240/5.12.
  coding::encode_fixed16(b + tosser::pkt::aux_net, 240);
  std::string what;
  auto h = tosser::parse_packet_header(b, what);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(tosser::address_string(h->orig), "2:240/5.12");

  // A capability copy that does not match makes it a plain type 2 header: points ignored.
  coding::encode_fixed16(b + tosser::pkt::orig_net, 240);
  // The net is back in its usual field, so the point is all that the header loses: 2:240/5.12
  // becomes 2:240/5, with the zone still read.
  coding::encode_fixed16(b + tosser::pkt::cw_copy, 0x0001);
  h = tosser::parse_packet_header(b, what);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->kind, packet_kind::type2);
  EXPECT_EQ(tosser::address_string(h->orig), "2:240/5");
}

// Builds a fresh three-message packet for each test and keeps its bytes and offsets, so that a
// test can name a spot to damage instead of counting bytes.
class DamagedPacket : public ::testing::Test {
 protected:
  // Three messages; starts_[i] is the offset of message i, text_[i] of its text.
  void SetUp() override {
    tosser::packet_header_fields fields;
    fields.orig = {2, 240, 5, 0};
    fields.dest = {2, 240, 1, 0};
    tosser::packet_writer w;
    ASSERT_TRUE(w.open(path_, fields));
    std::uint64_t at = tosser::pkt::header_size;
    for (int i = 0; i < 3; ++i) {
      tosser::packed_message_fields m;
      m.to = std::string(35, 'T');  // the longest name: its NUL is the 36th byte
      m.from = "Joe";
      m.subject = "Subject " + std::to_string(i);
      texts_.push_back("Text of message " + std::to_string(i) + "\r");
      m.text = texts_.back();
      ASSERT_TRUE(w.add(m));
      starts_.push_back(at);
      // Skips the 34 fixed bytes, the to-name with its NUL (36), "Joe" with its NUL (4) and the
      // subject with its NUL. "Subject 0" has 9 characters, so the text starts 84 bytes into the
      // message. These sums must follow any change to the names above.
      text_.push_back(at + 34 + 36 + 4 + m.subject.size() + 1);
      at = text_.back() + m.text.size() + 1;
    }
    end_ = at;
    ASSERT_TRUE(w.finish());
    bytes_ = read_bytes(path_);
    // The two extra bytes are the end-of-packet mark. This ties the computed offsets to the real
    // file: if the writer's layout differed in length, setup would fail here and the test body
    // would not run.
    ASSERT_EQ(bytes_.size(), end_ + 2);
  }

  struct outcome {
    bool opened;
    std::vector<std::string> texts;
    packet_reader::step last;
    std::uint64_t offset;
    std::vector<tosser::packet_problem> warnings;
  };

  // Overwrites the packet file but leaves bytes_ alone, so a test can call it repeatedly with
  // different variants.
  outcome read(const std::vector<unsigned char>& bytes) {
    write_bytes(path_, bytes);
    outcome o{};
    packet_reader r;
    o.opened = r.open(path_);
    // A packet that does not open never yields a step; this value lets such rows share the check
    // for damaged with the rest.
    o.last = packet_reader::step::damaged;
    if (o.opened) {
      tosser::packed_message m;
      while ((o.last = r.next(m)) == packet_reader::step::message) o.texts.push_back(m.text);
    }
    // Taken after either kind of failure, so it covers a rejected header as well as a damaged
    // message.
    o.offset = r.error().offset;
    o.warnings = r.warnings();
    return o;
  }

  testing_support::scratch_dir dir_;
  // Initialised from dir_, which therefore has to be declared before it.
  std::string path_ = dir_ / "00000001.pkt";
  std::vector<std::string> texts_;
  std::vector<std::uint64_t> starts_, text_;
  std::uint64_t end_ = 0;
  std::vector<unsigned char> bytes_;
};

TEST_F(DamagedPacket, KeepsTheMessagesBeforeTheDamageAndGivesItsOffset) {
  struct row {
    const char* name;
    std::vector<unsigned char> bytes;
    bool opened;
    std::size_t good;
    std::uint64_t offset;
  };
  auto cut = [&](std::uint64_t size) {
    return std::vector<unsigned char>(bytes_.begin(), bytes_.begin() + static_cast<long>(size));
  };
  // Overwrites in place without changing the size, so the offsets from SetUp stay valid. The new
  // bytes must fit inside the packet.
  auto patched = [&](std::uint64_t at, std::vector<unsigned char> with) {
    auto b = bytes_;
    std::copy(with.begin(), with.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  // The reported offset is where the unreadable part begins, not where the bytes run out. Cutting
  // at starts_[1] + 40 leaves 6 bytes of the to-name, and the error points to its start at
  // starts_[1] + 34. A fault in the type word or fixed part points to the message itself. With the
  // cut at end_ - 1 the third text is complete except for its NUL, and the message is still not
  // handed out.
  const row rows[] = {
      {"empty file", {}, false, 0, 0},
      {"header cut short", cut(40), false, 0, 0},
      {"packet type word 1", patched(18, {1, 0}), false, 0, 18},
      {"cut in message 2's type word", cut(starts_[1] + 1), true, 1, starts_[1]},
      {"cut in message 2's fixed part", cut(starts_[1] + 20), true, 1, starts_[1]},
      {"cut in message 2's to-name", cut(starts_[1] + 40), true, 1, starts_[1] + 34},
      {"cut in message 3's text", cut(text_[2] + 3), true, 2, text_[2]},
      {"cut right before message 3's text NUL", cut(end_ - 1), true, 2, text_[2]},
      {"message 2 type word 7", patched(starts_[1], {7, 0}), true, 1, starts_[1]},
      {"message 1 to-name without NUL", patched(starts_[0] + 34 + 35, {'X'}), true, 0,
       starts_[0] + 34},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const outcome o = read(r.bytes);
    EXPECT_EQ(o.opened, r.opened);
    EXPECT_EQ(o.last, packet_reader::step::damaged);
    // Must stop on a mismatch, since the loop below indexes the texts by the expected count.
    ASSERT_EQ(o.texts.size(), r.good);
    for (std::size_t i = 0; i < r.good; ++i) EXPECT_EQ(o.texts[i], texts_[i]);
    EXPECT_EQ(o.offset, r.offset);
  }
}

TEST_F(DamagedPacket, MissingEndMarkAndTrailingBytesAreOnlyWarnings) {
  // Exactly the mark is removed, so the file ends on a message boundary. One stray byte there
  // would be damage instead, as the type word row of the previous test shows.
  outcome o = read(std::vector<unsigned char>(bytes_.begin(), bytes_.end() - 2));
  EXPECT_EQ(o.last, packet_reader::step::end);
  EXPECT_EQ(o.texts, texts_);
  ASSERT_EQ(o.warnings.size(), 1u);
  EXPECT_EQ(o.warnings[0].offset, end_);
  EXPECT_EQ(o.warnings[0].what, "the end-of-packet mark is missing");

  auto longer = bytes_;
  longer.insert(longer.end(), {'j', 'u', 'n', 'k'});
  o = read(longer);
  EXPECT_EQ(o.last, packet_reader::step::end);
  EXPECT_EQ(o.texts, texts_);
  ASSERT_EQ(o.warnings.size(), 1u);
  EXPECT_EQ(o.warnings[0].what, "4 bytes after the end-of-packet mark ignored");

  // The untouched packet is the counter-check: the warnings above come from the changes, not from
  // the packet itself.
  o = read(bytes_);
  EXPECT_EQ(o.last, packet_reader::step::end);
  EXPECT_TRUE(o.warnings.empty());
}

TEST(PacketReader, TextLongerThanTheReadBufferArrivesWhole) {
  testing_support::scratch_dir dir;
  const std::string path = dir / "big.pkt";
  std::string text;
  // Numbered lines make the text differ along its whole length, so a block lost, repeated or
  // swapped between two reads breaks the comparison.
  for (int i = 0; text.size() < (1u << 20); ++i) text += "line " + std::to_string(i) + "\r";
  tosser::packet_writer w;
  ASSERT_TRUE(w.open(path, {}));
  tosser::packed_message_fields m;
  m.text = text;
  ASSERT_TRUE(w.add(m));
  ASSERT_TRUE(w.finish());
  packet_reader r;
  ASSERT_TRUE(r.open(path));
  tosser::packed_message got;
  ASSERT_EQ(r.next(got), packet_reader::step::message);
  EXPECT_EQ(got.text, text);
  // Reaching the end mark next shows that the reader stopped right behind the long text's NUL.
  EXPECT_EQ(r.next(got), packet_reader::step::end);
}

// A FIFO with no writer blocks an ordinary open for reading; the alarm turns that into a failed
// test instead of a test run that never ends.
TEST(PacketReader, ReadsOnlyRegularFilesAndNeverWaitsToOpen) {
  testing_support::scratch_dir dir;
  const std::string fifo = dir / "fifo.pkt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  alarm(60);
  const struct {
    std::string path;
    const char* what;
  } cases[] = {{fifo, "a FIFO"}, {dir.path().string(), "a directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    packet_reader r;
    EXPECT_FALSE(r.open(c.path));
    EXPECT_FALSE(r.file_opened());
    // A null pointer here would make the string comparison below meaningless, so the test stops
    // first.
    ASSERT_NE(r.not_regular(), nullptr);
    EXPECT_STREQ(r.not_regular(), c.what);
    EXPECT_EQ(r.error().what, std::string("it is ") + c.what);
  }
  // Cancels the pending alarm, which would otherwise end the process during a later test.
  alarm(0);
  // A missing file is told apart from one of the wrong kind: not_regular() stays null and the
  // error is the system's own text.
  packet_reader missing;
  EXPECT_FALSE(missing.open(dir / "none.pkt"));
  EXPECT_EQ(missing.not_regular(), nullptr);
  EXPECT_EQ(missing.error().what, "No such file or directory");
}

}  // namespace
