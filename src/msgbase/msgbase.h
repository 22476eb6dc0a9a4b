// The module's view of the message-base library: area_open, and every other operation through
// the function table of an open area (read at offset 28 of the area handle). Handles belong to
// the library; the module only passes them back. Results are the library's own codes: null
// handles, -1 from reads, writes and lengths, non-zero from a failed close.
#pragma once

#include <cstdint>

#include "binary_interface.h"

namespace kelvor::msgbase {

// Replaces the library's area_open, for tests that need a message base that fails on command;
// nullptr restores the library's own.
void set_area_open(area_open_fn fn);

// Opens an area of the Squish type with one of the AREA_MODE_* modes.
void* open_area(const char* path, std::uint16_t mode);

// The message count that the area handle shows at offset 8 (-1 when not available).
std::int32_t message_count(void* area);

std::int16_t close_area(void* area);
void* open_message(void* area, std::uint16_t mode, std::int32_t number);
std::int16_t close_message(void* msg);
std::int32_t read_message(void* msg, msg_header* header, std::int32_t offset,
                          std::int32_t text_bytes, char* text, std::int32_t ctrl_bytes, char* ctrl);
std::int16_t write_message(void* msg, std::uint16_t append, const msg_header* header,
                           const char* text, std::int32_t text_len, std::int32_t total_len,
                           std::int32_t ctrl_len, const char* ctrl);
std::int16_t kill_message(void* area, std::int32_t number);
std::int32_t message_text_length(void* msg);
// The mark the library keeps in the frame of a message opened for reading (-1 on failure), and
// writing it in place.
std::int32_t message_mark(void* msg);
std::int16_t set_message_mark(void* msg, std::uint8_t mark);
std::int32_t message_ctrl_length(void* msg);

}  // namespace kelvor::msgbase
