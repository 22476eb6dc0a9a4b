// The records behind the handles this library gives out, and the operations of the function
// table on them. An area record owns its base and every message handle opened in it; closing the
// area releases them all. Handles carry a mark that is checked on every call and cleared on
// close, so a stray or stale pointer is refused rather than used where it can be noticed.
// Operations return the interface's codes: null handles, -1, 0 for success.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "binary_interface.h"
#include "squish_base.h"

namespace msgapi32 {

inline constexpr std::uint32_t kAreaMark = 0x41515331;     // "1SQA"
inline constexpr std::uint32_t kMessageMark = 0x4D515331;  // "1SQM"

struct message_record;

struct area_record {
  explicit area_record(squish_base opened);

  area_handle head;  // first: callers read the count at 8 and the table at 28
  squish_base base;
  std::unordered_map<const void*, std::unique_ptr<message_record>> messages;
  // The message last opened for reading, for "the next one": by number and by UMSGID, so that
  // the walk goes on correctly after messages before it were killed.
  bool opened_any = false;
  std::uint32_t last_number = 0;
  std::uint32_t last_umsgid = 0;
};

struct message_record {
  msg_handle head;  // first: the area
  std::uint32_t mark = kMessageMark;
  bool writing = false;
  message_location where;  // a message opened for reading

  // A new message is kept here until its announced text is complete or it is closed: frame
  // header room, XMSG, control information and the text so far.
  std::vector<unsigned char> frame;
  bool started = false;
  bool stored = false;
  std::uint32_t ctrl_len = 0;
  std::uint32_t total_len = 0;
  std::uint32_t text_written = 0;
};

// The records behind a handle, or null when the pointer carries no live mark.
[[nodiscard]] area_record* as_area(void* handle);
[[nodiscard]] message_record* as_message(void* handle);

[[nodiscard]] void* open_area(const char* path, std::uint16_t mode, std::uint16_t type);
[[nodiscard]] std::int16_t close_area(area_record& area);
[[nodiscard]] void* open_message(area_record& area, std::uint16_t mode, std::int32_t number);
[[nodiscard]] std::int16_t close_message(message_record& msg);
[[nodiscard]] std::int16_t kill_message(area_record& area, std::int32_t number);
[[nodiscard]] std::int32_t read_message(message_record& msg, msg_header* header,
                                        std::int32_t offset, std::int32_t text_bytes, char* text,
                                        std::int32_t ctrl_bytes, char* ctrl);
[[nodiscard]] std::int16_t write_message(message_record& msg, std::uint16_t append,
                                         const msg_header* header, const char* text,
                                         std::int32_t text_len, std::int32_t total_len,
                                         std::int32_t ctrl_len, const char* ctrl);
[[nodiscard]] std::int32_t text_length(const message_record& msg);
// The frame mark of a message opened for reading, as it was when the message was opened.
[[nodiscard]] std::int32_t frame_mark(const message_record& msg);
[[nodiscard]] std::int16_t set_frame_mark(message_record& msg, std::uint8_t mark);
[[nodiscard]] std::int32_t ctrl_length(const message_record& msg);
// Stores a new message that was started but not yet stored (its missing text as NUL bytes).
[[nodiscard]] bool store_pending(message_record& msg);

// The function table every area handle points at.
[[nodiscard]] const msg_functions* function_table();

}  // namespace msgapi32
