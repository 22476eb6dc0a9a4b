/*
 * Builds a packet front to back through one stdio stream: a fixed header, the messages in the
 * order they are added, then a closing mark. Calls go open, add for each message, then finish; add
 * and finish return false while no file is open. Fixed parts are composed in zeroed buffers, so
 * unset fields and the tails of short strings are already NUL.
 */
#include "packet_writer.h"

#include <algorithm>
#include <cstring>

#include "coding.h"

namespace tosser {

namespace {
void put16(unsigned char* b, std::size_t off, unsigned value) {
  coding::encode_fixed16(b + off, static_cast<std::uint16_t>(value));
}

// Writes no terminator or padding itself, so the field must be zeroed beforehand. Text that fills
// the field ends without a NUL.
void put_padded(unsigned char* b, std::size_t off, std::string_view text, std::size_t size) {
  std::memcpy(b + off, text.data(), std::min(text.size(), size));
}

// The limit counts the NUL: with a limit of 36, at most 35 characters go before it.
bool write_string(std::FILE* f, std::string_view s, std::size_t max_with_nul) {
  const std::size_t n = std::min(s.size(), max_with_nul - 1);
  return std::fwrite(s.data(), 1, n, f) == n && std::fputc(0, f) != EOF;
}
}  // namespace

void encode_packet_header(const packet_header_fields& s, unsigned char* b) {
  std::memset(b, 0, pkt::header_size);
  put16(b, pkt::orig_node, s.orig.node);
  put16(b, pkt::dest_node, s.dest.node);
  put16(b, pkt::packet_type, 2);
  put16(b, pkt::orig_net, s.orig.net);
  put16(b, pkt::dest_net, s.dest.net);
  b[pkt::product_low] = 0xFE;  // no assigned product code
  put_padded(b, pkt::password, s.password, pkt::password_size);
  put16(b, pkt::q_orig_zone, s.orig.zone);
  put16(b, pkt::q_dest_zone, s.dest.zone);
  // Type 2.2 stores the points in the year and month fields and 2 in the baud field, hence the
  // return before the date would overwrite them.
  if (s.kind == pkt::packet_kind::type22) {
    put16(b, pkt::year, s.orig.point);
    put16(b, pkt::month, s.dest.point);
    put16(b, pkt::baud, 2);
    put_padded(b, pkt::orig_domain, "fidonet", pkt::domain_size);
    put_padded(b, pkt::dest_domain, "fidonet", pkt::domain_size);
    return;
  }
  put16(b, pkt::year, s.year);
  // Months count from 0 in the packet: January, 1 in the fields, is stored as 0.
  put16(b, pkt::month, s.month - 1);
  put16(b, pkt::day, s.day);
  put16(b, pkt::hour, s.hour);
  put16(b, pkt::minute, s.minute);
  put16(b, pkt::second, s.second);
  if (s.kind == pkt::packet_kind::type2plus) {
    put16(b, pkt::cw_copy, 0x0100);  // the capability word, byte-swapped
    put16(b, pkt::capability, 0x0001);
    put16(b, pkt::orig_zone, s.orig.zone);
    put16(b, pkt::dest_zone, s.dest.zone);
    put16(b, pkt::orig_point, s.orig.point);
    put16(b, pkt::dest_point, s.dest.point);
  }
}

bool packet_writer::open(const std::string& path, const packet_header_fields& header) {
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (!file_) return false;
  unsigned char b[pkt::header_size];
  encode_packet_header(header, b);
  return std::fwrite(b, 1, sizeof b, file_.get()) == sizeof b;
}

bool packet_writer::add(const packed_message_fields& m) {
  if (!file_) return false;
  unsigned char b[pkt::msg_fixed_size] = {};
  put16(b, pkt::msg_type, 2);
  put16(b, pkt::msg_orig_node, m.orig.node);
  put16(b, pkt::msg_dest_node, m.dest.node);
  put16(b, pkt::msg_orig_net, m.orig.net);
  put16(b, pkt::msg_dest_net, m.dest.net);
  put16(b, pkt::msg_attr, m.attr);
  // One byte less than the field, so its last byte stays NUL however long the date is.
  put_padded(b, pkt::msg_date, m.date, pkt::date_size - 1);
  std::FILE* f = file_.get();
  return std::fwrite(b, 1, sizeof b, f) == sizeof b && write_string(f, m.to, pkt::to_max) &&
         write_string(f, m.from, pkt::from_max) && write_string(f, m.subject, pkt::subj_max) &&
         std::fwrite(m.text.data(), 1, m.text.size(), f) == m.text.size() &&
         std::fputc(0, f) != EOF;
}

bool packet_writer::finish() {
  if (!file_) return false;
  const unsigned char end[2] = {0, 0};
  bool ok = std::fwrite(end, 1, 2, file_.get()) == 2;
  // Closing flushes stdio's buffer, so a full disk may show only here; it runs even when writing
  // the mark failed. release() keeps the deleter from closing the stream again.
  ok = std::fclose(file_.release()) == 0 && ok;
  return ok;
}

}  // namespace tosser
