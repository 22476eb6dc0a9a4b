/*
 * Writes one fixed greeting into the first netmail area when the date and the number of processed
 * messages allow it. The text is stored scrambled and unscrambled on use, and a compile-time check
 * proves that it survives this intact. The day is judged in UTC, while the message is stamped in
 * local time, so the stamp can show a neighbouring day. Each failure ends the attempt silently,
 * after closing the area if it was already open.
 */
#include "term/birthday.h"

#include <array>
#include <cstring>
#include <ctime>

#include "config/config.h"
#include "msgbase/msgbase.h"
#include "term/clock.h"

namespace kelvor {
namespace {

// Must exceed the length of the greeting: elements without an initializer are zero, and the first
// of them ends the text.
constexpr std::size_t greeting_block = 88;
constexpr unsigned char greeting_key = 0x4B;

// The greeting, kept scrambled: byte i holds (letter - key + i) modulo 256. A zero byte ends it.
constexpr std::array<unsigned char, greeting_block> scrambled_greeting = {
    0x09, 0x25, 0x1b, 0x19, 0x32, 0xda, 0x24, 0x2f, 0xdd, 0x09, 0x24, 0x2c, 0x37, 0x31,
    0x35, 0xeb, 0x38, 0xe6, 0x29, 0x31, 0x3b, 0x3e, 0x33, 0x30, 0x2e, 0x47, 0xfd, 0xf0,
    0x25, 0x3a, 0x34, 0x42, 0x40, 0xf6, 0x50, 0x47, 0x4e, 0xfa, 0x3c, 0x48, 0x49, 0xfe,
    0x45, 0x4f, 0x53, 0x02, 0x55, 0x53, 0x5a, 0x5a, 0x50, 0x56, 0x50, 0x0a, 0x64, 0x5b,
    0x62, 0x60, 0x0f, 0x5d, 0x52, 0x5b, 0x5f, 0x14, 0x6c, 0x5f, 0x6b, 0x60, 0x19, 0x63,
    0x6f, 0x2a, 0x1d, 0x41, 0x67, 0x65, 0x66, 0x74, 0x76, 0x25, 0x12};

struct greeting_text {
  std::array<char, greeting_block> text{};
  std::size_t length = 0;
};

constexpr greeting_text descramble(const std::array<unsigned char, greeting_block>& stored) {
  greeting_text g;
  for (std::size_t i = 0; i < stored.size() && stored[i] != 0; ++i) {
    // The arithmetic is unsigned, so a result below zero wraps, and the mask keeps its low byte.
    g.text[i] = static_cast<char>((stored[i] + greeting_key - i) & 0xFF);
    g.length = i + 1;
  }
  return g;
}

// Neither form may hold a zero byte inside the text, and the text leaves room for its end.
constexpr bool greeting_is_whole() {
  const greeting_text g = descramble(scrambled_greeting);
  if (g.length == 0 || g.length >= greeting_block) return false;
  for (std::size_t i = 0; i < g.length; ++i) {
    if (g.text[i] == '\0') return false;
  }
  return scrambled_greeting[g.length] == 0;
}
// Evaluated at compile time, so an edit of the table that breaks the rule stops the build.
static_assert(greeting_is_whole());

bool is_birthday(std::time_t now) {
  std::tm utc{};
  if (gmtime_r(&now, &utc) == nullptr) return false;
  // tm_mon counts from 0, so 1 is February.
  return utc.tm_mon == 1 && utc.tm_mday == 17;
}

// Packs local time into two 16-bit fields, with years counted from 1980 and seconds halved. 17
// February 2024 gives 44 * 512 + 2 * 32 + 17 = 22609; 13:45:30 gives 13 * 2048 + 45 * 32 + 15 =
// 28079. A failed conversion gives a zero stamp.
msg_stamp date_stamp(std::time_t now) {
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return {};
  msg_stamp stamp{};
  stamp.date =
      static_cast<std::uint16_t>((local.tm_mday & 0x1F) | (((local.tm_mon + 1) & 0x0F) << 5) |
                                 (((local.tm_year - 80) & 0x7F) << 9));
  stamp.time = static_cast<std::uint16_t>(
      ((local.tm_sec / 2) & 0x1F) | ((local.tm_min & 0x3F) << 5) | ((local.tm_hour & 0x1F) << 11));
  return stamp;
}

void copy_field(char* field, std::size_t width, const char* text) {
  // Cuts longer text and leaves the last byte alone, so the field must be zeroed beforehand to end
  // in a zero.
  std::strncpy(field, text, width - 1);
}

}  // namespace

void leave_birthday_message(std::int32_t processed_count) {
  const std::time_t now = current_time();
  // Exactly 10 messages are not enough; the eleventh makes the difference.
  if (!is_birthday(now) || processed_count <= 10) return;

  msg_header header{};
  copy_field(header.from, sizeof header.from, "Kelvor V1.0 beta#2");
  copy_field(header.to, sizeof header.to, "all people out there");
  copy_field(header.subj, sizeof header.subj, "HAPPY BIRTHDAY !!!");
  header.date_written = date_stamp(now);
  header.date_arrived = header.date_written;
  header.attr = MSGATTR_SENT | MSGATTR_LOCAL;
  const greeting_text body = descramble(scrambled_greeting);

  const areanmes_struct* target = first_area_of_type(config(), NETAREA);
  if (target == nullptr) return;
  void* area = msgbase::open_area(target->path.c_str(), AREA_MODE_OPEN);
  if (area == nullptr) return;
  void* msg = msgbase::open_message(area, MSG_MODE_CREATE, 0);
  if (msg == nullptr) {
    (void)msgbase::close_area(area);
    return;
  }
  // Counts the letters without the ending zero.
  const auto length = static_cast<std::int32_t>(body.length);
  (void)msgbase::write_message(msg, 0, &header, body.text.data(), length, length, 0, nullptr);
  (void)msgbase::close_message(msg);
  (void)msgbase::close_area(area);
}

}  // namespace kelvor
