// The FidoNet packet layout (type 2, 2+ and 2.2 headers, packed messages) shared by the packet
// reader and writer. Every field is little-endian and read or written through coding.h.
// Offsets are from the start of the packet header, or from the start of one packed message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "binary_interface.h"

namespace tosser::pkt {

// Packet header, 58 bytes.
inline constexpr std::size_t header_size = 58;
inline constexpr std::size_t orig_node = 0;
inline constexpr std::size_t dest_node = 2;
inline constexpr std::size_t year = 4;   // 2.2: orig point
inline constexpr std::size_t month = 6;  // 0-based; 2.2: dest point
inline constexpr std::size_t day = 8;
inline constexpr std::size_t hour = 10;
inline constexpr std::size_t minute = 12;
inline constexpr std::size_t second = 14;
inline constexpr std::size_t baud = 16;         // 2 marks type 2.2
inline constexpr std::size_t packet_type = 18;  // always 2
inline constexpr std::size_t orig_net = 20;     // 0xFFFF: a point using the aux net
inline constexpr std::size_t dest_net = 22;
inline constexpr std::size_t product_low = 24;
inline constexpr std::size_t revision_major = 25;
inline constexpr std::size_t password = 26;  // 8 bytes, NUL-padded
inline constexpr std::size_t password_size = 8;
inline constexpr std::size_t q_orig_zone = 34;
inline constexpr std::size_t q_dest_zone = 36;
inline constexpr std::size_t aux_net = 38;       // 2+
inline constexpr std::size_t cw_copy = 40;       // 2+, byte-swapped capability word
inline constexpr std::size_t product_high = 42;  // 2+
inline constexpr std::size_t revision_minor = 43;
inline constexpr std::size_t capability = 44;   // 2+
inline constexpr std::size_t orig_zone = 46;    // 2+
inline constexpr std::size_t dest_zone = 48;    // 2+
inline constexpr std::size_t orig_point = 50;   // 2+
inline constexpr std::size_t dest_point = 52;   // 2+
inline constexpr std::size_t orig_domain = 38;  // 2.2, 8 bytes
inline constexpr std::size_t dest_domain = 46;  // 2.2, 8 bytes
inline constexpr std::size_t domain_size = 8;

// Packed message: a fixed part of 34 bytes, then four NUL-terminated strings.
inline constexpr std::size_t msg_type = 0;  // 2; 0 ends the packet
inline constexpr std::size_t msg_orig_node = 2;
inline constexpr std::size_t msg_dest_node = 4;
inline constexpr std::size_t msg_orig_net = 6;
inline constexpr std::size_t msg_dest_net = 8;
inline constexpr std::size_t msg_attr = 10;
inline constexpr std::size_t msg_cost = 12;
inline constexpr std::size_t msg_date = 14;
inline constexpr std::size_t date_size = 20;
inline constexpr std::size_t msg_fixed_size = msg_date + date_size;  // 34

// Largest sizes of the strings, their NUL included.
inline constexpr std::size_t to_max = MSG_TO_SIZE;      // 36
inline constexpr std::size_t from_max = MSG_FROM_SIZE;  // 36
inline constexpr std::size_t subj_max = MSG_SUBJ_SIZE;  // 72

static_assert(msg_fixed_size == 34, "the fixed part of a packed message is 34 bytes");
static_assert(dest_point + 2 + 4 == header_size, "header fields end at 58");

enum class packet_kind { type2, type2plus, type22 };

[[nodiscard]] const char* kind_name(packet_kind kind);

}  // namespace tosser::pkt
