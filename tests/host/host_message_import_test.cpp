// From packed message to stored record: kludge split, AREA line, netmail addressing kludges,
// echomail author address, attributes, names and dates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ftn_address.h"
#include "ftn_date.h"
#include "message_import.h"

namespace {

using tosser::imported_message;
using tosser::packed_message;

// Builds packed messages in memory, passes them through tosser::import_message and compares the
// resulting record with expected values; the last test hands date strings straight to
// tosser::parse_ftn_date. packed() drops the zone and point of the addresses it is given, so a
// zone or point in a result has to come from the packet header, a kludge, the text or the
// settings. header() supplies the packet's addresses, and import() joins both with a fixed arrival
// stamp and reference year, so no result depends on the clock.
packed_message packed(net_addr orig, net_addr dest, std::string text) {
  packed_message m;
  m.orig = {0, orig.net, orig.node, 0};
  m.dest = {0, dest.net, dest.node, 0};
  m.to = "Jane Point";
  m.from = "Joe Sysop";
  m.subject = "Hello";
  // 19 characters and their NUL fill the 20 copied bytes exactly.
  std::memcpy(m.date, "16 Dec 26  15:01:01", 20);
  m.text = std::move(text);
  return m;
}

tosser::packet_header header(net_addr orig, net_addr dest) {
  tosser::packet_header h;
  h.orig = orig;
  h.dest = dest;
  return h;
}

// Starts from a fresh record on each call, so nothing carries over between table rows. The stamp
// 0x1111/0x2222 is the arrival time, and 2026 is the year against which two-digit years are
// resolved.
imported_message import(packed_message m, const tosser::packet_header& h,
                        const tosser::import_settings& settings = {}) {
  imported_message out;
  tosser::import_message(m, h, settings, msg_stamp{0x1111, 0x2222}, 2026, out);
  return out;
}

TEST(MessageImport, EchomailLosesItsAreaLineAndKeepsItsBody) {
  const std::string body =
      "Echo test body.\r--- CrashWrite II/Linux 1.7\r * Origin: Test system (2:240/5.0)\r";
  auto m = import(packed({0, 240, 5, 0}, {0, 240, 1, 0},
                         "AREA:TEST.ECHO\r\x01MSGID: 2:240/5.0 22a7b500\r" + body),
                  header({2, 240, 5, 0}, {2, 240, 1, 0}));
  EXPECT_TRUE(m.echomail);
  EXPECT_EQ(m.area_tag, "TEST.ECHO");
  EXPECT_EQ(m.area_entry, "AREA:TEST.ECHO");
  // The control block keeps the leading \x01 of a kludge but not the CR that ended it.
  EXPECT_EQ(m.ctrl, "\x01MSGID: 2:240/5.0 22a7b500");
  EXPECT_EQ(m.text, body);
  EXPECT_STREQ(m.header.from, "Joe Sysop");
  EXPECT_STREQ(m.header.to, "Jane Point");
  EXPECT_STREQ(m.header.subj, "Hello");
}

TEST(MessageImport, KludgeSplitTable) {
  struct row {
    const char* name;
    std::string text;
    bool echomail;
    std::string tag, ctrl, body;
  };
  // Kludges are joined without separators, each one starting at its \x01: "\x01PID: a\r\n\x01TID:
  // b\x8d" gives "\x01PID: a\x01TID: b". An AREA: line after a kludge gets a \x01 of its own and
  // joins them. Some literals are split because a hex escape swallows all hex digits that follow:
  // "\x01CHRS" would read the C as part of the number.
  const row rows[] = {
      {"no kludges", "Just text.\r", false, "", "", "Just text.\r"},
      {"empty text", "", false, "", "", ""},
      {"leading line ends are skipped", "\r\n\x8d\x01PID: x\rBody\r", false, "", "\x01PID: x",
       "Body\r"},
      {"LF and soft CR end kludges too",
       "\x01PID: a\r\n\x01TID: b\x8d"
       "Body\r\nmore\r",
       false, "", "\x01PID: a\x01TID: b", "Body\r\nmore\r"},
      {"a kludge after the first body line stays in the body", "Body\r\x01Via x\r", false, "", "",
       "Body\r\x01Via x\r"},
      {"blank after AREA: and a lower-case tag", "AREA: fido.ger \r\x01MSGID: 1:2/3 4\rHi\r", true,
       "fido.ger", "\x01MSGID: 1:2/3 4", "Hi\r"},
      {"AREA line only", "AREA:X", true, "X", "", ""},
      {"AREA: later in the text is no echomail", "\x01PID: x\rAREA:X\rBody\r", false, "",
       "\x01PID: x\x01"
       "AREA:X",
       "Body\r"},
      {"bytes above 0x7F pass unchanged",
       "\x01"
       "CHRS: CP866 2\r\xe0\xa2\xa5\r",
       false, "",
       "\x01"
       "CHRS: CP866 2",
       "\xe0\xa2\xa5\r"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto m = import(packed({0, 1, 1, 0}, {0, 1, 2, 0}, r.text), header({1, 1, 1, 0}, {1, 1, 2, 0}));
    EXPECT_EQ(m.echomail, r.echomail);
    EXPECT_EQ(m.area_tag, r.tag);
    EXPECT_EQ(m.ctrl, r.ctrl);
    EXPECT_EQ(m.text, r.body);
  }
}

TEST(MessageImport, NetmailAddressingKludges) {
  struct row {
    const char* name;
    std::string kludges;
    net_addr packet_orig, packet_dest;
    const char *orig, *dest;
    std::string ctrl;
  };
  // The two packet zones differ, so mixing up origin and destination would show in the result.
  const net_addr pkt_orig{2, 240, 5, 0}, pkt_dest{1, 261, 100, 0}, no_zone{0, 0, 0, 0};
  // INTL names the destination first, then the origin. FMPT and TOPT stand before it in the first
  // row, so the points must survive an INTL that comes later. Kludges that were used vanish from
  // ctrl; one that was not used stays there. In the gate-routed row INTL names 4:1/1 while the
  // message is packed for 261/100, so the packed address and the packet's zone win.
  const row rows[] = {
      {"INTL, FMPT and TOPT become the addresses",
       "\x01"
       "FMPT 12\r\x01TOPT 3\r\x01INTL 1:261/100 2:240/5\r\x01MSGID: 2:240/5.12 22a7ad00\r",
       pkt_orig, pkt_dest, "2:240/5.12", "1:261/100.3", "\x01MSGID: 2:240/5.12 22a7ad00"},
      {"without INTL the zones come from the packet",
       "\x01"
       "FMPT 12\r",
       {2, 0, 0, 0},
       {1, 0, 0, 0},
       "2:240/5.12",
       "1:261/100",
       ""},
      {"without INTL and packet zones, the default zone", "", no_zone, no_zone, "3:240/5",
       "3:261/100", ""},
      {"a gate-routed INTL stays and is not used", "\x01INTL 4:1/1 2:240/5\r", pkt_orig, pkt_dest,
       "2:240/5", "1:261/100", "\x01INTL 4:1/1 2:240/5"},
      {"an unreadable point stays",
       "\x01"
       "FMPT x\r",
       pkt_orig, pkt_dest, "2:240/5", "1:261/100",
       "\x01"
       "FMPT x"},
  };
  tosser::import_settings settings;
  // No row has zone 3 in its kludges or packet, so a result such as 3:240/5 can only come from
  // this setting.
  settings.default_zone = 3;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto m = import(packed({0, 240, 5, 0}, {0, 261, 100, 0}, r.kludges + "Body\r"),
                    header(r.packet_orig, r.packet_dest), settings);
    EXPECT_FALSE(m.echomail);
    EXPECT_EQ(tosser::address_string(m.header.orig), r.orig);
    EXPECT_EQ(tosser::address_string(m.header.dest), r.dest);
    EXPECT_EQ(m.ctrl, r.ctrl);
    EXPECT_EQ(m.text, "Body\r");
  }
}

TEST(MessageImport, EchomailAuthorFromOriginThenMsgidThenLastHop) {
  struct row {
    const char* name;
    std::string text;
    const char* orig;
  };
  // The first row carries both sources, and 2:240/5.7 from the Origin line beats 2:9/9 from the
  // MSGID. The last two rows fall back to the packed 240/1, which has no zone of its own and takes
  // 2 from the packet header.
  const row rows[] = {
      {"Origin line", "AREA:A\r\x01MSGID: 2:9/9 1\rHi\r * Origin: Sys (2:240/5.7)\rSEEN-BY: 1/1\r",
       "2:240/5.7"},
      {"MSGID with a domain", "AREA:A\r\x01MSGID: 2:9/9.1@fidonet 1\rHi\r", "2:9/9.1"},
      {"Origin text not at a line start is ignored", "AREA:A\rsee * Origin: (3:3/3)\r", "2:240/1"},
      {"neither: the packed origin in the packet's zone", "AREA:A\rHi\r", "2:240/1"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto m = import(packed({0, 240, 1, 0}, {0, 240, 2, 0}, r.text),
                    header({2, 240, 1, 0}, {2, 240, 2, 0}));
    EXPECT_EQ(tosser::address_string(m.header.orig), r.orig);
    EXPECT_EQ(tosser::address_string(m.header.dest), "2:240/2");
  }
}

TEST(MessageImport, AttributesDatesAndFtscDate) {
  auto p = packed({0, 240, 5, 0}, {0, 240, 1, 0}, "Hi\r");
  // With all bits set on input, the expected 0x7617 shows exactly which ones are dropped: 0x89E8.
  p.attr = 0xFFFF;
  tosser::import_settings settings;
  settings.local_addresses = {{2, 240, 1, 0}};
  auto m = import(p, header({2, 240, 5, 0}, {2, 240, 1, 0}), settings);
  EXPECT_EQ(m.header.attr, 0x7617u);  // addressed to us: not in transit
  // Year since 1980, month and day are packed as 46, 12 and 16, which gives 0x5D90. The time
  // stores seconds halved, so 15:01:01 becomes 15, 1 and 0, or 0x7820.
  EXPECT_EQ(m.header.date_written.date, 0x5D90);
  EXPECT_EQ(m.header.date_written.time, 0x7820);
  EXPECT_EQ(m.header.date_arrived.date, 0x1111);
  EXPECT_EQ(m.header.date_arrived.time, 0x2222);
  EXPECT_EQ(std::string(m.header.ftsc_date), "16 Dec 26  15:01:01");

  // The destination 2:240/1 is no longer a local address, so the same message now counts as in
  // transit and gains the forward bit.
  settings.local_addresses = {{2, 240, 9, 0}};
  m = import(p, header({2, 240, 5, 0}, {2, 240, 1, 0}), settings);
  EXPECT_EQ(m.header.attr, 0x7617u | MSGATTR_FWD);

  // A date field of 20 bytes without NUL still leaves a terminated copy.
  std::memcpy(p.date, "01234567890123456789", 20);
  m = import(p, header({2, 240, 5, 0}, {2, 240, 1, 0}));
  // The first 19 characters survive; the last byte of the copy goes to the NUL.
  EXPECT_EQ(std::string(m.header.ftsc_date), "0123456789012345678");
}

TEST(FtnDate, FormsSeenInPackets) {
  struct row {
    const char* text;
    int year, month, day, hour, minute, second;
  };
  // Two-digit years land in either century: 26 is 2026, 86 is 1986. A date that is unusable falls
  // back as a whole to the start of 1980, so "32 Mar 20 10:00:00" loses its time of day too, while
  // an unknown month name replaces just the month.
  const row rows[] = {
      {"16 Dec 26  15:01:01", 2026, 12, 16, 15, 1, 1},
      {"16 dec 26  15:01", 2026, 12, 16, 15, 1, 0},
      {"Mon  1 Jan 86 02:34", 1986, 1, 1, 2, 34, 0},
      {"12/24/99 23:59:58", 1999, 12, 24, 23, 59, 58},
      {"05 Xyz 2020 10:00:00", 2020, 1, 5, 10, 0, 0},  // unknown month: January
      {"05 Mar 120 10:00:00", 2020, 3, 5, 10, 0, 0},   // years since 1900
      {"05 Mar 77 10:00:00", 1980, 1, 1, 0, 0, 0},     // 1977 cannot be stored
      {"32 Mar 20 10:00:00", 1980, 1, 1, 0, 0, 0},
      {"garbage", 1980, 1, 1, 0, 0, 0},
      {"", 1980, 1, 1, 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    const msg_stamp got = tosser::parse_ftn_date(r.text, 2026);
    // Expected values go through the same packing as stored stamps, so the comparison is made at
    // the precision a record can hold.
    const msg_stamp want = tosser::pack_stamp(r.year, r.month, r.day, r.hour, r.minute, r.second);
    EXPECT_EQ(got.date, want.date);
    EXPECT_EQ(got.time, want.time);
  }
}

}  // namespace
