/*
 * Forwards message-base calls to the function table that each open area carries. An area handle
 * leads to its table directly, a message handle by way of its area, so that area must still be
 * open. Opening has no handle to start from and goes through a replaceable pointer instead.
 * Handles are read without a null check, so callers test what open_area and open_message return
 * first.
 */
#include "msgbase/msgbase.h"

#include <cstring>

namespace kelvor::msgbase {
namespace {

area_open_fn opener = nullptr;

// The handle is the library's memory; its fields are read by offset, never through our own
// idea of the record behind it.
const msg_functions& functions_of_area(void* area) {
  const msg_functions* table = nullptr;
  // Copying the bytes needs neither an aligned handle nor a matching type, only the right offset.
  std::memcpy(&table, static_cast<const unsigned char*>(area) + offsetof(area_handle, functions),
              sizeof table);
  return *table;
}

void* area_of_message(void* msg) {
  void* area = nullptr;
  std::memcpy(&area, static_cast<const unsigned char*>(msg) + offsetof(msg_handle, area),
              sizeof area);
  return area;
}

const msg_functions& functions_of_message(void* msg) {
  // Two reads: message to area, then area to table.
  return functions_of_area(area_of_message(msg));
}

}  // namespace

void set_area_open(area_open_fn fn) { opener = fn; }

void* open_area(const char* path, std::uint16_t mode) {
  area_open_fn fn = opener != nullptr ? opener : &::area_open;
  return fn(path, mode, AREA_TYPE_SQUISH);
}

std::int32_t message_count(void* area) {
  std::int32_t count = -1;
  // Read afresh from the handle on each call; nothing is cached here.
  std::memcpy(&count, static_cast<const unsigned char*>(area) + offsetof(area_handle, msg_count),
              sizeof count);
  return count;
}

std::int16_t close_area(void* area) { return functions_of_area(area).area_close(area); }

void* open_message(void* area, std::uint16_t mode, std::int32_t number) {
  return functions_of_area(area).msg_open(area, mode, number);
}

// The table is looked up before msg_close runs, while the message handle can still be read.
std::int16_t close_message(void* msg) { return functions_of_message(msg).msg_close(msg); }

std::int32_t read_message(void* msg, msg_header* header, std::int32_t offset,
                          std::int32_t text_bytes, char* text, std::int32_t ctrl_bytes,
                          char* ctrl) {
  return functions_of_message(msg).msg_read(msg, header, offset, text_bytes, text, ctrl_bytes,
                                            ctrl);
}

// The three lengths share one type, so the compiler would accept them swapped; keep the order that
// msg_write takes.
std::int16_t write_message(void* msg, std::uint16_t append, const msg_header* header,
                           const char* text, std::int32_t text_len, std::int32_t total_len,
                           std::int32_t ctrl_len, const char* ctrl) {
  return functions_of_message(msg).msg_write(msg, append, header, text, text_len, total_len,
                                             ctrl_len, ctrl);
}

// Goes by area and number, so no message has to be opened for it.
std::int16_t kill_message(void* area, std::int32_t number) {
  return functions_of_area(area).msg_kill(area, number);
}

std::int32_t message_text_length(void* msg) { return functions_of_message(msg).msg_text_len(msg); }

std::int32_t message_ctrl_length(void* msg) { return functions_of_message(msg).msg_ctrl_len(msg); }

std::int32_t message_mark(void* msg) { return functions_of_message(msg).msg_get_mark(msg); }

std::int16_t set_message_mark(void* msg, std::uint8_t mark) {
  return functions_of_message(msg).msg_set_mark(msg, mark);
}

}  // namespace kelvor::msgbase
