// A Squish base as a reader and a writer meet it. The input is one file pair: a 4-byte
// little-endian length, that many bytes of .sqd (fewer when the input ends first), and the rest
// as .sqi. Every message is read whole, by number and by the "next" walk; then one append and a
// kill of message 1 go to a second copy of the pair, which must still open when the library
// accepted either change, and is read again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "binary_interface.h"
#include "coding.h"
#include "fuzz_files.h"

namespace {

const msg_functions& table(void* area) { return *static_cast<area_handle*>(area)->functions; }

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "squish_base_fuzz: %s\n", what);
  std::abort();
}

// Header, control information and the text in pieces, each buffer exactly as large as the
// library is told, so that any write past what was asked lands outside it.
void read_message(const msg_functions& fn, void* msg) {
  const std::int32_t text_len = fn.msg_text_len(msg);
  const std::int32_t ctrl_len = fn.msg_ctrl_len(msg);
  if (text_len < 0 || ctrl_len < 0) fail("negative length of a message read");
  msg_header header;
  std::vector<char> ctrl(std::min<std::int32_t>(ctrl_len, 1 << 16));
  const std::int32_t first =
      fn.msg_read(msg, &header, 0, 0, nullptr, static_cast<std::int32_t>(ctrl.size()),
                  ctrl.empty() ? nullptr : ctrl.data());
  if (first != 0 && first != -1) fail("text read where none was asked for");
  constexpr std::int32_t piece = 1000;
  std::vector<char> text(piece);
  for (std::int32_t at = 0; at < text_len;) {
    const std::int32_t got = fn.msg_read(msg, nullptr, at, piece, text.data(), 0, nullptr);
    if (got > piece) fail("more text than asked for");
    if (got <= 0) break;
    at += got;
  }
}

// The "next" walk first, while it still starts at message 1; it stops at the first message it
// cannot open, so each number is then tried on its own.
void read_area(void* area) {
  const msg_functions& fn = table(area);
  const std::int32_t count = static_cast<area_handle*>(area)->msg_count;
  std::int32_t steps = 0;
  while (void* msg = fn.msg_open(area, MSG_MODE_READ, MSG_NUMBER_NEXT)) {
    read_message(fn, msg);
    if (fn.msg_close(msg) != 0) fail("closing a message read failed");
    if (++steps > count) fail("the walk to the next message does not end");
  }
  for (std::int32_t number = 1; number <= count; ++number) {
    void* msg = fn.msg_open(area, MSG_MODE_READ, number);
    if (msg == nullptr) continue;
    read_message(fn, msg);
    if (fn.msg_close(msg) != 0) fail("closing a message read failed");
  }
}

bool append_one(void* area) {
  const msg_functions& fn = table(area);
  void* msg = fn.msg_open(area, MSG_MODE_CREATE, 0);
  if (msg == nullptr) return false;
  msg_header header{};
  std::snprintf(header.from, sizeof header.from, "Joe Sysop");
  std::snprintf(header.to, sizeof header.to, "All");
  std::snprintf(header.subj, sizeof header.subj, "appended");
  const std::string ctrl = "\x01MSGID: 2:240/1 1a2b3c4d";
  const std::string text = "A new message.\r";
  const std::int16_t wrote =
      fn.msg_write(msg, 0, &header, text.data(), static_cast<std::int32_t>(text.size()),
                   static_cast<std::int32_t>(text.size()),
                   static_cast<std::int32_t>(ctrl.size() + 1), ctrl.c_str());
  return fn.msg_close(msg) == 0 && wrote == 0;
}

void write_pair(const std::string& base, const std::uint8_t* data, std::size_t size) {
  std::uint8_t length[4] = {};
  std::copy_n(data, std::min<std::size_t>(size, 4), length);
  const std::size_t rest = size - std::min<std::size_t>(size, 4);
  const std::size_t sqd = std::min<std::size_t>(coding::decode_fixed32(length), rest);
  fuzz::write_file(base + ".sqd", data + (size - rest), sqd);
  fuzz::write_file(base + ".sqi", data + (size - rest) + sqd, rest - sqd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string read_base = fuzz::scratch_path("area");
  static const std::string changed_base = fuzz::scratch_path("changed");

  write_pair(read_base, data, size);
  void* area = area_open(read_base.c_str(), AREA_MODE_OPEN, AREA_TYPE_SQUISH);
  if (area == nullptr) return 0;
  read_area(area);
  if (table(area).area_close(area) != 0) fail("closing an area only read failed");

  write_pair(changed_base, data, size);
  area = area_open(changed_base.c_str(), AREA_MODE_OPEN, AREA_TYPE_SQUISH);
  if (area == nullptr) fail("the copy of a base that opened does not open");
  bool changed = append_one(area);
  changed = table(area).msg_kill(area, 1) == 0 || changed;
  (void)table(area).area_close(area);
  area = area_open(changed_base.c_str(), AREA_MODE_OPEN, AREA_TYPE_SQUISH);
  if (area == nullptr) {
    if (changed) fail("a change the library accepted left a base that does not open");
    return 0;
  }
  read_area(area);
  (void)table(area).area_close(area);
  return 0;
}
