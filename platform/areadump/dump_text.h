// How areadump shows one message: a block for people, or one JSON object per line for scripts.
// Pure formatting of a message already read; nothing here touches files or the library.
// Header text fields are taken up to their first NUL but never past their width.
#pragma once

#include <cstdint>
#include <string>

#include "binary_interface.h"

namespace areadump {

struct dumped_message {
  std::int32_t number = 0;
  msg_header header{};
  std::string text;  // exactly the stored bytes
  std::string ctrl;  // exactly the stored bytes
};

// Number, attributes as letters, names, addresses, subject, dates, the control lines with ^A
// shown as "^A", and the text with each CR as a line end; ends with a blank line.
[[nodiscard]] std::string format_for_people(const dumped_message& m);

// One line: {"number":..,"attr":..,"from":..,"to":..,"subject":..,"orig":..,"dest":..,
// "date_written":..,"date_arrived":..,"ctrl":..,"text":..}. Every byte of a text becomes the code
// point of the same value (UTF-8 encoded, control characters as \u00XX), so the exact bytes can
// be recovered.
[[nodiscard]] std::string format_as_json(const dumped_message& m);

}  // namespace areadump
