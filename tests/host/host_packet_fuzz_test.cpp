// Damage at every byte: each truncation and many random byte changes of a valid packet go
// through the packet reader and the import of every message read. Nothing may crash, read out of
// bounds (the sanitizer build watches) or loop; a cut packet gives back exactly the messages that
// lie whole before the cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "message_import.h"
#include "packet_reader.h"
#include "packet_writer.h"
#include "support/files.h"
#include "support/paths.h"

namespace {

using testing_support::read_bytes;
using testing_support::write_bytes;
using tosser::packet_reader;

struct sample {
  std::vector<unsigned char> bytes;
  std::vector<std::string> texts;
  std::vector<std::uint64_t> ends;  // offset just past each message's text NUL
};

// Echomail with kludges and an Origin line, netmail with every addressing kludge, and a
// message with an empty text, so that damage reaches every branch of the reader and the import.
sample make_sample(const std::string& path) {
  sample s;
  s.texts = {
      "AREA:FIDO.TEST\r\x01MSGID: 2:240/5.1 1a2b3c4d\r\x01PID: x\rBody\r--- t\r"
      " * Origin: Somewhere (2:240/5.1)\rSEEN-BY: 240/1 5\r\x01PATH: 240/5\r",
      "\x01INTL 1:261/100 2:240/5\x8d\x01"
      "FMPT 12\r\x01TOPT 3\n\x01MSGID: 2:240/5.12 22a7ad00\r\rNetmail body\r",
      ""};
  tosser::packet_header_fields header;
  header.orig = {2, 240, 5, 0};
  header.dest = {2, 240, 1, 0};
  tosser::packet_writer w;
  EXPECT_TRUE(w.open(path, header));
  const char* dates[] = {"16 Dec 26  15:01:01", "Mon  1 Jan 86 02:34", "12/31/99 23:59:59"};
  std::uint64_t at = tosser::pkt::header_size;
  for (std::size_t i = 0; i < s.texts.size(); ++i) {
    tosser::packed_message_fields m;
    m.orig = {0, 240, 5, 0};
    m.dest = {0, 261, 100, 0};
    m.attr = 0xFFFF;
    m.date = dates[i];
    m.to = "Jane";
    m.from = "Joe Sysop";
    m.subject = "Subject " + std::to_string(i);
    m.text = s.texts[i];
    EXPECT_TRUE(w.add(m));
    at += tosser::pkt::msg_fixed_size + m.to.size() + m.from.size() + m.subject.size() +
          m.text.size() + 4;
    s.ends.push_back(at);
  }
  EXPECT_TRUE(w.finish());
  s.bytes = read_bytes(path);
  EXPECT_EQ(s.bytes.size(), at + 2);
  return s;
}

struct outcome {
  bool opened = false;
  packet_reader::step last = packet_reader::step::damaged;
  std::vector<std::string> texts;
};

outcome read_all(const std::string& path) {
  outcome o;
  packet_reader r;
  o.opened = r.open(path);
  if (!o.opened) return o;
  tosser::packed_message m;
  tosser::imported_message imported;
  const tosser::import_settings settings{2, {{2, 240, 1, 0}}};
  // Every message takes at least its 34 fixed bytes: more steps than that would be a loop.
  for (int steps = 0; steps < 64; ++steps) {
    o.last = r.next(m);
    if (o.last != packet_reader::step::message) return o;
    o.texts.push_back(m.text);
    tosser::import_message(m, r.header(), settings, {0, 0}, 2026, imported);
  }
  ADD_FAILURE() << "the reader does not come to an end";
  return o;
}

TEST(PacketFuzz, EveryTruncationKeepsTheWholeMessagesBeforeTheCut) {
  testing_support::scratch_dir dir;
  const std::string path = dir / "00000001.pkt";
  const sample s = make_sample(path);
  for (std::size_t size = 0; size < s.bytes.size(); ++size) {
    SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
    write_bytes(path, {s.bytes.begin(), s.bytes.begin() + static_cast<long>(size)});
    const outcome o = read_all(path);
    EXPECT_EQ(o.opened, size >= tosser::pkt::header_size);
    std::size_t whole = 0;
    while (whole < s.ends.size() && s.ends[whole] <= size) ++whole;
    ASSERT_EQ(o.texts.size(), whole);
    for (std::size_t i = 0; i < whole; ++i) EXPECT_EQ(o.texts[i], s.texts[i]);
  }
}

TEST(PacketFuzz, RandomByteChangesNeverCrashOrHang) {
  testing_support::scratch_dir dir;
  const std::string path = dir / "00000001.pkt";
  const sample s = make_sample(path);
  std::mt19937 random(20260217);
  std::uniform_int_distribution<std::size_t> where(0, s.bytes.size() - 1);
  std::uniform_int_distribution<int> value(0, 255);
  for (int round = 0; round < 3000; ++round) {
    auto bytes = s.bytes;
    const int changes = 1 + round % 3;
    for (int c = 0; c < changes; ++c)
      bytes[where(random)] = static_cast<unsigned char>(value(random));
    write_bytes(path, bytes);
    SCOPED_TRACE("round " + std::to_string(round));
    (void)read_all(path);
  }
}

}  // namespace
