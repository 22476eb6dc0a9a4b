#include "text/address.h"

#include <cstdint>
#include <cstdio>

namespace kelvor {
namespace {

// The longest text, "65535:65535/65535.65535", and its terminator.
constexpr std::size_t address_text_size = 24;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips white space, then reads an unsigned decimal number, keeping it modulo 65536.
// Returns false, with the cursor unmoved past the white space, when no digit follows.
bool read_number(const char*& cursor, std::uint16_t& value) {
  while (is_space(*cursor)) ++cursor;
  if (!is_digit(*cursor)) return false;
  std::uint16_t v = 0;
  for (; is_digit(*cursor); ++cursor) {
    v = static_cast<std::uint16_t>(v * 10u + static_cast<unsigned>(*cursor - '0'));
  }
  value = v;
  return true;
}

}  // namespace

const char* address_text(const net_addr& address) {
  static char buffer[address_text_size];
  if (address.point != 0) {
    std::snprintf(buffer, sizeof buffer, "%hu:%hu/%hu.%hu", address.zone, address.net, address.node,
                  address.point);
  } else {
    std::snprintf(buffer, sizeof buffer, "%hu:%hu/%hu", address.zone, address.net, address.node);
  }
  return buffer;
}

int parse_address_fields(const char* text, net_addr& address) {
  const char* cursor = text;
  std::uint16_t value = 0;
  if (!read_number(cursor, value)) return 0;
  address.zone = value;
  if (*cursor++ != ':' || !read_number(cursor, value)) return 1;
  address.net = value;
  if (*cursor++ != '/' || !read_number(cursor, value)) return 2;
  address.node = value;
  // From here on the point is part of the address: absent means 0.
  address.point = 0;
  if (*cursor++ != '.' || !read_number(cursor, value)) return 3;
  address.point = value;
  return 4;
}

void parse_address(const char* text, net_addr& address) {
  static_cast<void>(parse_address_fields(text, address));
}

}  // namespace kelvor
