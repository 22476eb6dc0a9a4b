#include "config/staging_area.h"

#include <cstdio>

#include "msgbase/msgbase.h"

namespace kelvor {
namespace {

int report_close_failure() {
  std::fputs("\nKelvor: Error closing KELVORAREA.\n", stdout);
  return 1;
}

}  // namespace

int prepare_staging_area(const std::string& staging_path) {
  if (void* existing = msgbase::open_area(staging_path.c_str(), AREA_MODE_OPEN)) {
    const std::int32_t count = msgbase::message_count(existing);
    if (msgbase::close_area(existing) != 0) return report_close_failure();
    if (count < 0) {
      // Creating the area anew could destroy copies that are the only ones left.
      std::fputs("\nKelvor: Couldn't get msgnumber in KELVOR TMP area.\n", stdout);
      return 1;
    }
    if (count > 0) {
      if (count == 1) {
        std::fputs(
            "\nKelvor: 1 undelivered copy from an earlier run will be delivered at the end of "
            "this run.\n",
            stdout);
      } else {
        std::printf(
            "\nKelvor: %ld undelivered copies from an earlier run will be delivered at the end "
            "of this run.\n",
            static_cast<long>(count));
      }
      return 0;
    }
  }
  void* fresh = msgbase::open_area(staging_path.c_str(), AREA_MODE_CREATE);
  if (fresh == nullptr) {
    std::fputs("\nKelvor: Couldn't clean KELVOR AREA.\n", stdout);
    return 1;
  }
  if (msgbase::close_area(fresh) != 0) return report_close_failure();
  return 0;
}

}  // namespace kelvor
