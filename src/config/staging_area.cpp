#include "config/staging_area.h"

#include <cstdint>
#include <cstdio>

#include "msgbase/msgbase.h"

namespace kelvor {

int close_staging_area(void* area) {
  if (msgbase::close_area(area) == 0) return 0;
  std::fputs("\nKelvor: Error closing KELVORAREA.\n", stdout);
  return 1;
}

int report_staging_count_unknown() {
  std::fputs("\nKelvor: Couldn't get msgnumber in KELVOR TMP area.\n", stdout);
  return 1;
}

int create_staging_area_anew(const std::string& staging_path) {
  void* fresh = msgbase::open_area(staging_path.c_str(), AREA_MODE_CREATE);
  if (fresh == nullptr) {
    std::fputs("\nKelvor: Couldn't clean KELVOR AREA.\n", stdout);
    return 1;
  }
  return close_staging_area(fresh);
}

int prepare_staging_area(const std::string& staging_path) {
  if (void* existing = msgbase::open_area(staging_path.c_str(), AREA_MODE_OPEN)) {
    const std::int32_t count = msgbase::message_count(existing);
    if (close_staging_area(existing) != 0) return 1;
    // Creating the area anew could destroy copies that are the only ones left.
    if (count < 0) return report_staging_count_unknown();
    if (count == 1) {
      std::fputs(
          "\nKelvor: 1 undelivered copy from an earlier run will be delivered at the end of "
          "this run.\n",
          stdout);
      return 0;
    }
    if (count > 1) {
      std::printf(
          "\nKelvor: %ld undelivered copies from an earlier run will be delivered at the end "
          "of this run.\n",
          static_cast<long>(count));
      return 0;
    }
  }
  return create_staging_area_anew(staging_path);
}

}  // namespace kelvor
