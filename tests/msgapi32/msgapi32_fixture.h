// Helpers for the message-base tests: an owned area handle, writing and reading whole messages
// through the function table, and raw access to the base files for format checks and damage.
// Everything works through the library's public interface (area_open and the table).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "binary_interface.h"
#include "coding.h"
#include "support/files.h"
#include "support/paths.h"

namespace msgapi32_test {

using testing_support::read_bytes;
using testing_support::write_bytes;
inline const msg_functions& table(void* area) {
  return *static_cast<area_handle*>(area)->functions;
}

inline std::int32_t count(void* area) {
  // The count as a caller reads it: a signed 32-bit number at offset 8 of the handle.
  std::int32_t value = 0;
  std::memcpy(&value, static_cast<const unsigned char*>(area) + 8, sizeof value);
  return value;
}

// An open area, closed (and the close checked) when it goes out of scope.
class area {
 public:
  area(const std::string& path, std::uint16_t mode) : handle_(area_open(path.c_str(), mode, 2)) {}
  ~area() {
    if (handle_ != nullptr) {
      EXPECT_EQ(table(handle_).area_close(handle_), 0);
    }
  }
  area(const area&) = delete;
  area& operator=(const area&) = delete;
  void* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  const msg_functions& fn() const { return table(handle_); }

 private:
  void* handle_;
};

inline msg_header make_header(const std::string& from, const std::string& to,
                              const std::string& subj, std::uint32_t attr = 0) {
  msg_header h{};
  h.attr = attr;
  std::memcpy(h.from, from.data(), std::min(from.size(), sizeof h.from));
  std::memcpy(h.to, to.data(), std::min(to.size(), sizeof h.to));
  std::memcpy(h.subj, subj.data(), std::min(subj.size(), sizeof h.subj));
  h.orig = {2, 5020, 1, 0};
  h.dest = {2, 5020, 2, 3};
  h.date_written = {0x5990, 0x7820};  // 16 Dec 2024 15:01:00
  h.date_arrived = {0x5990, 0x7842};  // 16 Dec 2024 15:02:04
  std::memcpy(h.ftsc_date, "16 Dec 24  15:01:00", 20);
  return h;
}

// Writes one whole message in a single call; returns false if any step failed.
inline bool put(void* area, const msg_header& h, const std::string& text, const std::string& ctrl) {
  const msg_functions& fn = table(area);
  void* msg = fn.msg_open(area, 0, 0);
  if (msg == nullptr) return false;
  const auto len = static_cast<std::int32_t>(text.size());
  const bool wrote = fn.msg_write(msg, 0, &h, text.data(), len, len,
                                  static_cast<std::int32_t>(ctrl.size()), ctrl.data()) == 0;
  return fn.msg_close(msg) == 0 && wrote;
}

struct message {
  msg_header header{};
  std::string text;
  std::string ctrl;
};

// Reads message `number` whole (or fails); the handle is closed again.
inline std::optional<message> get(void* area, std::int32_t number) {
  const msg_functions& fn = table(area);
  void* msg = fn.msg_open(area, 1, number);
  if (msg == nullptr) return std::nullopt;
  message m;
  const std::int32_t text_len = fn.msg_text_len(msg);
  const std::int32_t ctrl_len = fn.msg_ctrl_len(msg);
  m.text.resize(static_cast<std::size_t>(std::max(text_len, 0)));
  m.ctrl.resize(static_cast<std::size_t>(std::max(ctrl_len, 0)));
  const std::int32_t got =
      fn.msg_read(msg, &m.header, 0, text_len, m.text.data(), ctrl_len, m.ctrl.data());
  EXPECT_EQ(fn.msg_close(msg), 0);
  if (got != text_len) return std::nullopt;
  return m;
}

inline std::string subject_of(const message& m) {
  return std::string(m.header.subj, strnlen(m.header.subj, sizeof m.header.subj));
}

inline std::uint32_t u32(const std::vector<unsigned char>& bytes, std::size_t at) {
  return coding::decode_fixed32(bytes.data() + at);
}

inline std::uint16_t u16(const std::vector<unsigned char>& bytes, std::size_t at) {
  return coding::decode_fixed16(bytes.data() + at);
}

// Every message of the base as it opens afresh; "<unreadable>" marks a message that fails.
inline std::optional<std::vector<std::string>> reopen(const std::string& path) {
  area a(path, AREA_MODE_OPEN);
  if (!a) return std::nullopt;
  std::vector<std::string> out;
  for (std::int32_t n = 1; n <= count(a.get()); ++n) {
    const auto m = get(a.get(), n);
    out.push_back(m ? subject_of(*m) : "<unreadable>");
  }
  return out;
}

// Offsets of the frames met walking a chain from `first` along the next links, at most
// `limit` of them (a longer walk is a cycle).
inline std::vector<std::uint32_t> walk(const std::vector<unsigned char>& sqd, std::uint32_t first,
                                       std::size_t limit) {
  std::vector<std::uint32_t> seen;
  for (std::uint32_t at = first; at != 0 && seen.size() <= limit; at = u32(sqd, at + 4)) {
    if (at + 28 > sqd.size()) break;
    seen.push_back(at);
  }
  return seen;
}

// The chains as readers that browse by links see them: the message chain lists the frames of
// the index in its order, and the free chain ends at the header's last free frame. The index
// holds exactly the counted records, and no change is left pending in the header.
inline void expect_sound_chains(const std::string& path) {
  const auto sqd = read_bytes(path + ".sqd"), sqi = read_bytes(path + ".sqi");
  const std::uint32_t num_msg = u32(sqd, 4);
  EXPECT_EQ(sqi.size(), 12u * num_msg) << "index size";
  std::vector<std::uint32_t> indexed;
  for (std::uint32_t k = 0; k < num_msg; ++k) indexed.push_back(u32(sqi, 12 * k));
  EXPECT_EQ(walk(sqd, u32(sqd, 104), num_msg), indexed) << "message chain";
  const auto free_chain = walk(sqd, u32(sqd, 112), sqd.size() / 28);
  if (!free_chain.empty()) {
    EXPECT_EQ(free_chain.back(), u32(sqd, 116)) << "free chain";
  }
  EXPECT_EQ(std::vector<unsigned char>(sqd.begin() + 132, sqd.begin() + 256),
            std::vector<unsigned char>(124, 0))
      << "reserved header bytes";
}

}  // namespace msgapi32_test
