#include "staging/stage.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "config/config.h"
#include "msgbase/msgbase.h"
#include "staging/staging_area.h"
#include "text/match.h"

namespace kelvor {
namespace {

std::string upper_case(const char* s) {
  std::string result(s);
  text_to_upper(result.data());
  return result;
}

// The flush finds the destination path between the first and the second blank, and the remainder
// behind them is delivered as the copy's control information. The buffer is sized to fit any
// path and tag: cutting either would send the copy elsewhere.
std::string compose_control(const char* destination_path, const char* area_tag,
                            const char* ctrlinfo, std::uint32_t options) {
  std::string control = "\x01ORGAREA: ";
  control += upper_case(destination_path);
  control += ' ';
  if ((options & option_area_line) != 0) {
    control +=
        "\x01"
        "AREA:";
    control += upper_case(area_tag);
  }
  control += ctrlinfo;
  return control;
}

bool fits_length(std::size_t n) {
  return n <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
}

// Writes header, notice and text; false when the library refused a write.
bool write_copy(void* msg, const msg_header& header, const char* notice, const char* text,
                const std::string& control, bool text_only) {
  const std::size_t text_len = std::strlen(text);
  const std::size_t notice_len = text_only ? 0 : std::strlen(notice);
  if (!fits_length(text_len + notice_len) || !fits_length(control.size())) return false;
  const auto ctrl_len = static_cast<std::int32_t>(control.size());
  const auto text_len32 = static_cast<std::int32_t>(text_len);
  if (text_only) {
    return msgbase::write_message(msg, 0, &header, text, text_len32, text_len32, ctrl_len,
                                  control.c_str()) != -1;
  }
  const auto notice_len32 = static_cast<std::int32_t>(notice_len);
  if (msgbase::write_message(msg, 0, &header, notice, notice_len32, notice_len32 + text_len32,
                             ctrl_len, control.c_str()) == -1) {
    return false;
  }
  return msgbase::write_message(msg, 1, nullptr, text, text_len32, 0, ctrl_len, control.c_str()) !=
         -1;
}

}  // namespace

staging_writer::~staging_writer() {
  if (area_ != nullptr) (void)msgbase::close_area(area_);
}

staging_writer::staging_writer(staging_writer&& other) noexcept
    : area_(std::exchange(other.area_, nullptr)) {}

staging_writer& staging_writer::operator=(staging_writer&& other) noexcept {
  if (this != &other) {
    if (area_ != nullptr) (void)msgbase::close_area(area_);
    area_ = std::exchange(other.area_, nullptr);
  }
  return *this;
}

std::int32_t staging_writer::close() {
  if (area_ == nullptr) return 0;
  return close_staging_area(std::exchange(area_, nullptr)) == 0 ? 0 : 1;
}

std::int32_t staging_writer::stage(const char* destination_path, const char* notice,
                                   const char* text, const char* area_tag, const char* ctrlinfo,
                                   const msg_header& header, std::uint32_t options) {
  if (notice == nullptr || text == nullptr) return 1;
  if (destination_path == nullptr) destination_path = "";
  if (area_tag == nullptr) area_tag = "";
  if (ctrlinfo == nullptr) ctrlinfo = "";  // no control information is empty control information
  const bool text_only = (options & option_text_only) != 0;

  std::string control;
  try {
    control = compose_control(destination_path, area_tag, ctrlinfo, options);
  } catch (const std::bad_alloc&) {
    return 1;
  }

  if (area_ == nullptr) {
    const auto& staging_path = config().staging_path;
    area_ = staging_path ? msgbase::open_area(staging_path->c_str(), AREA_MODE_OPEN_OR_CREATE)
                         : nullptr;
    if (area_ == nullptr) {
      std::printf("\nKelvor: Couldn't open or creat KELVOR TMP area %s\n",
                  upper_case(destination_path).c_str());
      return 1;
    }
  }

  // After a failure the handle is given up: whatever the library made of it, the next copy
  // starts from the area as it stands on disk.
  void* msg = msgbase::open_message(area_, MSG_MODE_CREATE, 0);
  if (msg == nullptr) {
    std::fputs(text_only ? "\nKelvor: Couldn't create the copy of the message in KELVORAREA.\n"
                         : "\nKelvor:  Couldn't create the copy of the message in KELVORAREA.\n",
               stdout);
    (void)msgbase::close_area(std::exchange(area_, nullptr));
    return 1;
  }

  bool stored = true;
  if (!write_copy(msg, header, notice, text, control, text_only)) {
    std::fputs("\nKelvor: Couldn't write the copy of the message in KELVORAREA.\n", stdout);
    stored = false;
  }
  if (msgbase::close_message(msg) != 0) {
    std::fputs(text_only ? "Kelvor: Error closing msg in KELVORAREA.\n"
                         : "\nKelvor: Error closing msg in KELVORAREA.\n",
               stdout);
    stored = false;
  }
  if (stored) return 0;
  (void)close();
  return 1;
}

}  // namespace kelvor
