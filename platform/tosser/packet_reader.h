// Streaming reader of one FidoNet packet file: the header, then one packed message at a time,
// so that memory holds a single message whatever the packet's size. Every string and the text
// are bounded; a length or terminator from the file is never trusted. Damage ends the reading
// and is reported with the byte offset where it was found; warnings (a missing end mark,
// bytes after it) do not end it. The reader owns its file and closes it when destroyed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binary_interface.h"
#include "packet_format.h"

namespace tosser {

struct packet_header {
  pkt::packet_kind kind = pkt::packet_kind::type2;
  net_addr orig{};  // zone 0 when the header does not give one
  net_addr dest{};
  std::string password;  // at most 8 characters
};

struct packed_message {
  std::uint64_t offset = 0;  // of the message in the packet
  net_addr orig{};           // net and node only; a packed message has no zone or point
  net_addr dest{};
  std::uint16_t attr = 0;
  std::uint16_t cost = 0;
  char date[pkt::date_size] = {};  // the 20 bytes as they stand in the packet
  std::string to, from, subject, text;
};

struct packet_problem {
  std::uint64_t offset = 0;
  std::string what;
};

// Texts longer than this are damage: the message cannot be handled in one piece.
inline constexpr std::size_t max_text_bytes = 32u << 20;

class packet_reader {
 public:
  enum class step { message, end, damaged };

  // Opens the file and reads its header. False when it cannot be opened (error() says why,
  // offset 0) or when the header is damaged (error() gives the offset). Only a regular file is
  // read; opening never waits, whatever the path names.
  [[nodiscard]] bool open(const std::string& path);
  const packet_header& header() const { return header_; }
  // After a failed open(): whether the file itself could be opened (then its header is bad).
  bool file_opened() const { return file_ != nullptr; }
  // After a failed open(): what the path named when it was no regular file ("a FIFO", ...),
  // else null.
  const char* not_regular() const { return not_regular_; }

  // The next message into `out` (its buffers are reused), the end of the packet, or damage.
  [[nodiscard]] step next(packed_message& out);

  const packet_problem& error() const { return error_; }
  const std::vector<packet_problem>& warnings() const { return warnings_; }

 private:
  [[nodiscard]] std::size_t read(unsigned char* dst, std::size_t n);
  // Reads bytes up to a NUL into `out`. Fails at the end of the file or past `limit` bytes.
  enum class string_result { ok, eof, too_long };
  [[nodiscard]] string_result read_string(std::string& out, std::size_t limit);
  [[nodiscard]] bool fill();
  step damaged(std::uint64_t offset, std::string what);

  struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, file_closer> file_;
  std::vector<unsigned char> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::uint64_t base_ = 0;  // file offset of buffer_[0]
  bool finished_ = false;
  const char* not_regular_ = nullptr;
  packet_header header_;
  packet_problem error_;
  std::vector<packet_problem> warnings_;

  std::uint64_t offset() const { return base_ + pos_; }
};

// Reads a packet header from its 58 bytes (type 2, 2+ or 2.2). Nullopt with `what` set when
// the bytes are no type-2 family header.
[[nodiscard]] std::optional<packet_header> parse_packet_header(const unsigned char* bytes,
                                                               std::string& what);

}  // namespace tosser
