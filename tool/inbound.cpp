/*
 * Turns packet files into messages handed one by one to a callback. open() must succeed before
 * read(), since it loads the configuration, builds the area chooser and fixes the arrival stamp
 * that each import uses. read() lists the packets and passes each to read_packet(), which imports
 * a message, picks its area, fills the record and makes the call. Unreadable, damaged or unplaced
 * input is printed where it is met and lowers the result to false, so one bad packet does not stop
 * the rest.
 */
#include "inbound.h"

#include <cstdio>
#include <ctime>

#include "config/config.h"
#include "ftn_date.h"
#include "inbound_entry.h"

namespace kelvor_tool {
namespace {

// The keywords of the modules the tosser would load: the tool knows its own.
const std::string module_keywords[] = {kelvor::module_keyword};

// The %llu format needs exactly this type, while std::uint64_t may be another 64-bit type.
unsigned long long as_ull(std::uint64_t n) { return static_cast<unsigned long long>(n); }

void report_unreadable(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "kelvor: cannot read %s: %s\n", path.c_str(), why.c_str());
}

void report_not_packet(const std::string& path, const char* what) {
  std::fprintf(stderr, "kelvor: %s is %s, not a packet\n", path.c_str(), what);
}

// `read_before`: the messages read before the damage, null when the header is damaged.
void report_damaged(const std::string& path, const tosser::packet_problem& damage,
                    const unsigned* read_before) {
  std::fprintf(stderr, "kelvor: packet %s is damaged at offset %llu: %s", path.c_str(),
               as_ull(damage.offset), damage.what.c_str());
  if (read_before != nullptr) {
    std::fprintf(stderr, "; %u message%s before the damage read", *read_before,
                 *read_before == 1 ? "" : "s");
  }
  std::fputc('\n', stderr);
}

}  // namespace

bool inbound::open(const std::string& squish_cfg) {
  std::string why;
  if (!tosser::read_squish_cfg(squish_cfg, cfg_, why)) {
    report_unreadable(squish_cfg, why);
    return false;
  }
  areas_.emplace(cfg_);
  // Stamped as the tosser stamps them; the rules look at neither date.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  arrived_ = tosser::pack_stamp(local);
  // tm_year counts from 1900, so 100 stands for 2000.
  current_year_ = local.tm_year + 1900;
  return true;
}

bool inbound::read(const std::vector<std::string>& inputs,
                   const std::function<void(const inbound_message&)>& each) {
  bool whole = true;
  const std::vector<std::string> packets =
      tosser::list_packets(inputs, [&](const std::string& path, const tosser::inbound_entry& e) {
        if (e.type == tosser::entry_type::unreadable) {
          report_unreadable(path, e.what);
        } else {
          report_not_packet(path, e.what.c_str());
        }
        whole = false;
      });
  for (const std::string& path : packets) {
    if (!read_packet(path, each)) whole = false;
  }
  return whole;
}

bool inbound::read_packet(const std::string& path,
                          const std::function<void(const inbound_message&)>& each) {
  tosser::packet_reader reader;
  if (!reader.open(path)) {
    // The order of the tests matters: not a regular file, then a file that did not open, and last
    // a damaged header, reported with null because no message was read.
    if (reader.not_regular() != nullptr) {
      report_not_packet(path, reader.not_regular());
    } else if (!reader.file_opened()) {
      report_unreadable(path, reader.error().what);
    } else {
      report_damaged(path, reader.error(), nullptr);
    }
    return false;
  }
  ++packets_;
  bool whole = true;
  unsigned index = 0;
  tosser::packet_reader::step step;
  while ((step = reader.next(packed_)) == tosser::packet_reader::step::message) {
    // Counted before placing, so a message without an area still uses up its number and the
    // following ones keep their true place in the packet.
    ++index;
    const std::uint64_t offset = packed_.offset;
    tosser::import_message(packed_, reader.header(), areas_->settings(), arrived_, current_year_,
                           message_);
    std::string why;
    const tosser::cfg_area* area = areas_->area_for(message_, module_keywords, why);
    if (area == nullptr) {
      std::fprintf(stderr,
                   "kelvor: packet %s, message %u (offset %llu): %s; the tosser would not store "
                   "it\n",
                   path.c_str(), index, as_ull(offset), why.c_str());
      whole = false;
      continue;
    }
    const toss_record record = tosser::module_record(*area, message_);
    // The references reach into members reused for the next message and into a local record, so
    // the callback must copy what it wants to keep.
    each(inbound_message{path, index, offset, message_, *area, record});
  }
  for (const auto& w : reader.warnings()) {
    std::fprintf(stderr, "kelvor: warning: packet %s, offset %llu: %s\n", path.c_str(),
                 as_ull(w.offset), w.what.c_str());
  }
  if (step == tosser::packet_reader::step::damaged) {
    // Damage in the third message leaves index at 2, so the line ends "; 2 messages before the
    // damage read".
    report_damaged(path, reader.error(), &index);
    return false;
  }
  return whole;
}

}  // namespace kelvor_tool
