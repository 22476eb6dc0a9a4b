// Messages: reading a stored one, writing a new one, closing either.
//
// A new message is kept in memory until its announced text is complete (or it is closed) and
// then appended in one locked step. Nothing of it touches the files before that, so a message
// that is never finished leaves no trace, the lock is held only for the append itself and never
// between calls, and a crash loses at most the message being written.
#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "handles.h"

namespace msgapi32 {

namespace {

constexpr std::uint64_t kMaxFrameData =
    std::numeric_limits<std::uint32_t>::max() - kBaseHeaderSize - kFrameHeaderSize;
// Announced text up to this size is reserved at once; beyond it the buffer grows as text comes.
constexpr std::uint32_t kReserveLimit = 64u << 20;

void append_bytes(std::vector<unsigned char>& out, const char* bytes, std::int32_t count) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  out.insert(out.end(), p, p + count);
}

bool bad_piece(const char* bytes, std::int32_t count) {
  return count < 0 || (count > 0 && bytes == nullptr);
}

std::int16_t finish_if_complete(message_record& msg) {
  if (msg.text_written < msg.total_len) return 0;
  return store_pending(msg) ? 0 : -1;
}

// A message of usual size is read with its frame header in one go, and checked to be still the
// message that was opened; -1 when that fails, not_in_one when it is too large for that.
constexpr std::int32_t not_in_one = -2;
constexpr std::uint64_t one_read_limit = 1 << 20;

std::int32_t read_in_one(const squish_base& base, const message_location& where, msg_header* header,
                         std::int32_t offset, std::int32_t text_bytes, char* text,
                         std::int32_t ctrl_bytes, char* ctrl) {
  const std::uint64_t data_from = where.data_at - where.ofs;  // the frame header's own size
  const auto start = static_cast<std::uint32_t>(offset);
  std::uint32_t copied = 0;
  if (text_bytes > 0 && start < where.text_len) {
    copied = std::min<std::uint32_t>(text_bytes, where.text_len - start);
  }
  const std::uint32_t ctrl_n =
      ctrl_bytes > 0 ? std::min<std::uint32_t>(ctrl_bytes, where.ctrl_len) : 0;
  // Nothing of the text is read when none is asked for, or the offset lies beyond it.
  const std::uint64_t text_end =
      copied > 0 ? std::uint64_t{kXmsgSize} + where.ctrl_len + start + copied : kXmsgSize;
  const std::uint64_t ctrl_end = std::uint64_t{kXmsgSize} + ctrl_n;
  const std::uint64_t span = data_from + std::max({text_end, ctrl_end, std::uint64_t{kXmsgSize}});
  if (span > one_read_limit) return not_in_one;
  thread_local std::vector<unsigned char> bytes;
  bytes.resize(static_cast<std::size_t>(span));
  if (!base.read_located(where, bytes)) return -1;
  const unsigned char* data = bytes.data() + data_from;
  if (header != nullptr) {
    *header = decode_xmsg(std::span<const unsigned char, kXmsgSize>(data, kXmsgSize));
  }
  if (ctrl_n > 0) std::memcpy(ctrl, data + kXmsgSize, ctrl_n);
  if (copied > 0) std::memcpy(text, data + kXmsgSize + where.ctrl_len + start, copied);
  return static_cast<std::int32_t>(copied);
}

}  // namespace

bool store_pending(message_record& msg) {
  if (!msg.writing || !msg.started || msg.stored) return true;
  msg.stored = true;  // one attempt only: a failed append must not be repeated half-done
  // Text announced but never written is stored as NUL bytes.
  msg.frame.resize(msg.frame.size() + (msg.total_len - msg.text_written), 0);
  msg.text_written = msg.total_len;
  auto* area = reinterpret_cast<area_record*>(msg.head.area);
  const bool ok = area->base.append(msg.frame, msg.ctrl_len);
  area->head.msg_count = static_cast<std::int32_t>(area->base.message_count());
  msg.frame = {};
  return ok;
}

std::int16_t close_message(message_record& msg) {
  auto* area = reinterpret_cast<area_record*>(msg.head.area);
  const bool ok = store_pending(msg);
  msg.mark = 0;
  area->messages.erase(&msg);  // releases the record
  return ok ? 0 : -1;
}

std::int32_t read_message(message_record& msg, msg_header* header, std::int32_t offset,
                          std::int32_t text_bytes, char* text, std::int32_t ctrl_bytes,
                          char* ctrl) {
  if (msg.writing || offset < 0 || bad_piece(text, text_bytes) || bad_piece(ctrl, ctrl_bytes)) {
    return -1;
  }
  const auto* area = reinterpret_cast<const area_record*>(msg.head.area);
  const squish_base& base = area->base;
  const message_location& where = msg.where;
  if (const std::int32_t whole =
          read_in_one(base, where, header, offset, text_bytes, text, ctrl_bytes, ctrl);
      whole != not_in_one) {
    return whole;
  }
  // The message may have been killed or replaced since it was opened.
  if (!base.still_there(where)) return -1;

  if (header != nullptr) {
    std::array<unsigned char, kXmsgSize> raw{};
    if (!base.read_bytes(where.data_at, raw)) return -1;
    *header = decode_xmsg(raw);
  }
  const std::uint64_t ctrl_at = where.data_at + kXmsgSize;
  if (ctrl_bytes > 0) {
    const std::uint32_t n = std::min<std::uint32_t>(ctrl_bytes, where.ctrl_len);
    if (!base.read_bytes(ctrl_at, {reinterpret_cast<unsigned char*>(ctrl), n})) return -1;
  }
  std::uint32_t copied = 0;
  const auto start = static_cast<std::uint32_t>(offset);
  if (text_bytes > 0 && start < where.text_len) {
    copied = std::min<std::uint32_t>(text_bytes, where.text_len - start);
    if (!base.read_bytes(ctrl_at + where.ctrl_len + start,
                         {reinterpret_cast<unsigned char*>(text), copied})) {
      return -1;
    }
  }
  return static_cast<std::int32_t>(copied);
}

std::int16_t write_message(message_record& msg, std::uint16_t append, const msg_header* header,
                           const char* text, std::int32_t text_len, std::int32_t total_len,
                           std::int32_t ctrl_len, const char* ctrl) {
  if (!msg.writing || bad_piece(text, text_len)) return -1;
  if (append == 0) {
    // The first call: header, first piece of text, control information, announced total.
    if (msg.started || header == nullptr || bad_piece(ctrl, ctrl_len) || total_len < 0 ||
        text_len > total_len ||
        std::uint64_t{kXmsgSize} + static_cast<std::uint32_t>(ctrl_len) +
                static_cast<std::uint32_t>(total_len) >
            kMaxFrameData) {
      return -1;
    }
    msg.ctrl_len = static_cast<std::uint32_t>(ctrl_len);
    msg.total_len = static_cast<std::uint32_t>(total_len);
    msg.frame.reserve(kFrameHeaderSize + kXmsgSize + msg.ctrl_len +
                      std::min(msg.total_len, kReserveLimit));
    msg.frame.resize(kFrameHeaderSize + kXmsgSize);
    encode_xmsg(*header, std::span(msg.frame).subspan<kFrameHeaderSize, kXmsgSize>());
    append_bytes(msg.frame, ctrl, ctrl_len);
    append_bytes(msg.frame, text, text_len);
    msg.text_written = static_cast<std::uint32_t>(text_len);
    msg.started = true;
    return finish_if_complete(msg);
  }
  // A further piece of text; header, total and control information are not looked at.
  if (!msg.started) return -1;
  if (text_len == 0) return 0;
  if (msg.stored || static_cast<std::uint32_t>(text_len) > msg.total_len - msg.text_written) {
    return -1;  // past the announced total
  }
  append_bytes(msg.frame, text, text_len);
  msg.text_written += static_cast<std::uint32_t>(text_len);
  return finish_if_complete(msg);
}

std::int32_t text_length(const message_record& msg) {
  return static_cast<std::int32_t>(msg.writing ? msg.total_len : msg.where.text_len);
}

std::int32_t frame_mark(const message_record& msg) {
  return msg.writing ? -1 : static_cast<std::int32_t>(msg.where.frame.rsvd & 0xFF);
}

std::int16_t set_frame_mark(message_record& msg, std::uint8_t mark) {
  if (msg.writing) return -1;
  auto* area = reinterpret_cast<area_record*>(msg.head.area);
  if (!area->base.set_mark(msg.where, mark)) return -1;
  msg.where.frame.rsvd = static_cast<std::uint16_t>((msg.where.frame.rsvd & 0xFF00) | mark);
  return 0;
}

std::int32_t ctrl_length(const message_record& msg) {
  return static_cast<std::int32_t>(msg.writing ? msg.ctrl_len : msg.where.ctrl_len);
}

}  // namespace msgapi32
