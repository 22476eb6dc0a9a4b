// A packet file as the tosser meets it: the header, every message up to the end or the damage,
// and the import of each message read, with the settings of a node that has a default zone and
// an address of its own (so that netmail takes both the local and the in-transit branch).
#include <cstddef>
#include <cstdint>

#include "fuzz_files.h"
#include "message_import.h"
#include "packet_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::scratch_path("00000001.pkt");
  static const tosser::import_settings settings{2, {{2, 240, 1, 0}, {2, 240, 1, 7}}};
  fuzz::write_file(path, data, size);

  tosser::packet_reader reader;
  if (!reader.open(path)) return 0;
  tosser::packed_message packed;
  tosser::imported_message imported;
  while (reader.next(packed) == tosser::packet_reader::step::message) {
    tosser::import_message(packed, reader.header(), settings, msg_stamp{0x5C50, 0x4C20}, 2026,
                           imported);
  }
  return 0;
}
