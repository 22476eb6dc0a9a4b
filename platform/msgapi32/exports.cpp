// The C interface: area_open, the one exported symbol, and the function table of every area.
// Each entry checks the handle it is given and stops every exception at the boundary, answering
// with the interface's failure code instead.
#include "handles.h"

namespace msgapi32 {

namespace {

// Callers name Result explicitly because a bare -1 would be deduced as int. The lambdas spell out
// their return type for the same reason: a conditional mixing int16_t with -1 has type int.
template <typename Result, typename Body>
Result guarded(Result failure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// Once the handle is accepted, the area is freed whatever the result, along with its remaining
// message handles, so a failed close must not be retried.
std::int16_t table_area_close(void* area) {
  return guarded<std::int16_t>(-1, [&]() -> std::int16_t {
    area_record* a = as_area(area);
    return a != nullptr ? close_area(*a) : -1;
  });
}

// The new handle is owned by the area's record, and running out of memory also comes back as null.
void* table_msg_open(void* area, std::uint16_t mode, std::int32_t number) {
  return guarded<void*>(nullptr, [&]() -> void* {
    area_record* a = as_area(area);
    return a != nullptr ? open_message(*a, mode, number) : nullptr;
  });
}

// The message's area is checked too, so messages have to be closed before their area.
std::int16_t table_msg_close(void* msg) {
  return guarded<std::int16_t>(-1, [&]() -> std::int16_t {
    message_record* m = as_message(msg);
    return m != nullptr ? close_message(*m) : -1;
  });
}

// Failure is -1 rather than 0, which keeps it apart from a read of an empty text.
std::int32_t table_msg_read(void* msg, msg_header* header, std::int32_t offset,
                            std::int32_t text_bytes, char* text, std::int32_t ctrl_bytes,
                            char* ctrl) {
  return guarded<std::int32_t>(-1, [&]() -> std::int32_t {
    message_record* m = as_message(msg);
    return m != nullptr ? read_message(*m, header, offset, text_bytes, text, ctrl_bytes, ctrl) : -1;
  });
}

// Only the handle is checked here; the lengths and pointers go on unchanged.
std::int16_t table_msg_write(void* msg, std::uint16_t append, const msg_header* header,
                             const char* text, std::int32_t text_len, std::int32_t total_len,
                             std::int32_t ctrl_len, const char* ctrl) {
  return guarded<std::int16_t>(-1, [&]() -> std::int16_t {
    message_record* m = as_message(msg);
    return m != nullptr
               ? write_message(*m, append, header, text, text_len, total_len, ctrl_len, ctrl)
               : -1;
  });
}

// Takes an area and a number, not an open message. The kill refreshes the handle's msg_count, so a
// caller looping up to that count has to read it again.
std::int16_t table_msg_kill(void* area, std::int32_t number) {
  return guarded<std::int16_t>(-1, [&]() -> std::int16_t {
    area_record* a = as_area(area);
    return a != nullptr ? kill_message(*a, number) : -1;
  });
}

// The wider result keeps every byte value, 0 to 255, distinct from -1.
std::int32_t table_msg_get_mark(void* msg) {
  return guarded<std::int32_t>(-1, [&]() -> std::int32_t {
    const message_record* m = as_message(msg);
    return m != nullptr ? frame_mark(*m) : -1;
  });
}

std::int16_t table_msg_set_mark(void* msg, std::uint8_t mark) {
  return guarded<std::int16_t>(-1, [&]() -> std::int16_t {
    message_record* m = as_message(msg);
    return m != nullptr ? set_frame_mark(*m, mark) : -1;
  });
}

// Callers size their buffers from this before reading, so they must test for -1 first.
std::int32_t table_msg_text_len(void* msg) {
  return guarded<std::int32_t>(-1, [&]() -> std::int32_t {
    const message_record* m = as_message(msg);
    return m != nullptr ? text_length(*m) : -1;
  });
}

std::int32_t table_msg_ctrl_len(void* msg) {
  return guarded<std::int32_t>(-1, [&]() -> std::int32_t {
    const message_record* m = as_message(msg);
    return m != nullptr ? ctrl_length(*m) : -1;
  });
}

// Order matters, as entries are placed by position. The empty braces null the six unused slots 8
// to 13, which puts the text length in slot 14.
constexpr msg_functions kTable = {
    table_area_close,   table_msg_open,     table_msg_close,
    table_msg_read,     table_msg_write,    table_msg_kill,
    table_msg_get_mark, table_msg_set_mark, {},
    table_msg_text_len, table_msg_ctrl_len,
};

}  // namespace

// All areas share this one constant table, so the pointer stays valid after an area is closed.
const msg_functions* function_table() { return &kTable; }

}  // namespace msgapi32

// C linkage keeps the name unmangled so that it can be looked up by name.
extern "C" __attribute__((visibility("default"))) void* area_open(const char* path, uint16_t mode,
                                                                  uint16_t type) {
  return msgapi32::guarded<void*>(nullptr, [&] { return msgapi32::open_area(path, mode, type); });
}
