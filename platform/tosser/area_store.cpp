/*
 * Writes a message by getting an open area, creating a message through that area's function table,
 * writing it and closing it. The list of open areas is kept in order of use: a hit moves to the
 * front, and the one at the back makes room for a new area. Area closes go through one helper, so
 * a failure met while making room waits in the shared list until close_all() hands it over.
 */
#include "area_store.h"

#include <limits>
#include <utility>

namespace tosser {

area_store::~area_store() { (void)close_all(); }

void area_store::close(open_area& area) {
  if (area.handle->functions->area_close(area.handle) != 0) close_failures_.push_back(area.path);
}

area_handle* area_store::get(const std::string& path, std::string& error) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->path == path) {
      open_.splice(open_.begin(), open_, it);
      return it->handle;
    }
  }
  if (open_.size() >= max_open_) {
    close(open_.back());
    open_.pop_back();
  }
  auto* handle = static_cast<area_handle*>(
      area_open(path.c_str(), AREA_MODE_OPEN_OR_CREATE, AREA_TYPE_SQUISH));
  if (handle == nullptr) {
    error = "the area cannot be opened or created";
    return nullptr;
  }
  open_.push_front({path, handle});
  return handle;
}

bool area_store::store(const std::string& path, const msg_header& header, const std::string& ctrl,
                       const std::string& text, std::string& error) {
  // One below the int32_t maximum, because the NUL adds 1 to the lengths computed below.
  constexpr auto limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 1);
  if (text.size() > limit || ctrl.size() > limit) {
    error = "the message is too large for the area";
    return false;
  }
  area_handle* area = get(path, error);
  if (area == nullptr) return false;
  const msg_functions* fn = area->functions;
  void* msg = fn->msg_open(area, MSG_MODE_CREATE, 0);
  if (msg == nullptr) {
    error = "no new message can be created in the area";
    return false;
  }
  const auto text_len = static_cast<std::int32_t>(text.size() + 1);
  // Empty control information is passed as length 0, not as a lone NUL.
  const auto ctrl_len = ctrl.empty() ? 0 : static_cast<std::int32_t>(ctrl.size() + 1);
  const bool written = fn->msg_write(msg, 0, &header, text.c_str(), text_len, text_len, ctrl_len,
                                     ctrl.c_str()) != -1;
  // Closed even after a failed write, so that the message handle is not left open.
  const bool closed = fn->msg_close(msg) == 0;
  if (!written || !closed) {
    error = written ? "the new message could not be closed" : "the message could not be written";
    return false;
  }
  return true;
}

std::vector<std::string> area_store::close_all() {
  for (auto& area : open_) close(area);
  open_.clear();
  return std::exchange(close_failures_, {});
}

}  // namespace tosser
