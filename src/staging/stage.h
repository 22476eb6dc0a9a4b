// The staging writer: puts one copy of a tossed message into the staging area, with the path of
// its destination area in front of its control information, for the flush at the end of the run.
// Layout of a staged copy: the header as given; the notice followed by the message text (only
// the text with option c); control information "\x01ORGAREA: <PATH> " (with option k followed by
// "\x01AREA:<TAG>"), both upper-cased, then the tossed control information, written without a
// terminating zero. The writer keeps the staging area open from its first copy until close(), so
// that a copy costs no more than its own message; each copy is stored through the library (its
// message closed) before stage() returns. After a failure the area is closed, and the next copy
// opens it again. Both return 0, or 1 after a failure (printed, except for absent texts).
#pragma once

#include <cstdint>

#include "binary_interface.h"

namespace kelvor {

class staging_writer {
 public:
  staging_writer() = default;
  // An area still open is closed; the result no longer matters to anyone.
  ~staging_writer();
  staging_writer(staging_writer&& other) noexcept;
  staging_writer& operator=(staging_writer&& other) noexcept;

  [[nodiscard]] std::int32_t stage(const char* destination_path, const char* notice,
                                   const char* text, const char* area_tag, const char* ctrlinfo,
                                   const msg_header& header, std::uint32_t options);

  // Closes the staging area when this writer holds it open.
  [[nodiscard]] std::int32_t close();

 private:
  void* area_ = nullptr;
};

}  // namespace kelvor
