/*
 * Keeps open handles in a list ordered by last use: find and open put an area in front, room and
 * close_all take from the back. Callers try find, then room, then open, which checks neither
 * duplicates nor capacity.
 */
#include "staging/destinations.h"

#include <cstdio>

#include "binary_interface.h"
#include "msgbase/msgbase.h"

namespace kelvor {

destination_areas::~destination_areas() {
  for (const open_area& area : open_) (void)msgbase::close_area(area.handle);
}

void* destination_areas::find(const std::string& path) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->path == path) {
      open_.splice(open_.begin(), open_, it);
      return it->handle;
    }
  }
  return nullptr;
}

void* destination_areas::open(const std::string& path) {
  void* handle = msgbase::open_area(path.c_str(), AREA_MODE_OPEN_OR_CREATE);
  if (handle != nullptr) open_.push_front({path, handle});
  return handle;
}

bool destination_areas::close(const open_area& area) {
  if (msgbase::close_area(area.handle) == 0) return true;
  std::fputs("\nKelvor: Error closing destarea.\n", stdout);
  return false;
}

bool destination_areas::room() {
  if (open_.size() < capacity_) return true;
  // Copied and unlisted before closing, so a handle whose close failed is not closed again by the
  // destructor.
  const open_area last = open_.back();
  open_.pop_back();
  return close(last);
}

bool destination_areas::close_all() {
  bool closed = true;
  while (!open_.empty()) {
    const open_area last = open_.back();
    open_.pop_back();
    // close stands first, so an earlier failure cannot short-circuit it.
    closed = close(last) && closed;
  }
  return closed;
}

}  // namespace kelvor
