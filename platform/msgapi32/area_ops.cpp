// Areas: opening and closing them, opening messages in them by number or as "the next one", and
// killing messages.
#include <limits>
#include <type_traits>

#include "handles.h"

namespace msgapi32 {

static_assert(std::is_standard_layout_v<area_record>, "the handle is the record's first member");
static_assert(std::is_standard_layout_v<message_record>, "the handle is the record's first member");

namespace {

std::int32_t count_of(const squish_base& base) {
  return static_cast<std::int32_t>(base.message_count());  // the open checks keep it in range
}

}  // namespace

area_record::area_record(squish_base opened) : head{}, base(std::move(opened)) {
  head.id = kAreaMark;
  head.msg_count = count_of(base);
  head.functions = function_table();
}

area_record* as_area(void* handle) {
  if (handle == nullptr) return nullptr;
  auto* area = reinterpret_cast<area_record*>(handle);
  return area->head.id == kAreaMark ? area : nullptr;
}

message_record* as_message(void* handle) {
  if (handle == nullptr) return nullptr;
  auto* msg = reinterpret_cast<message_record*>(handle);
  if (msg->mark != kMessageMark || as_area(msg->head.area) == nullptr) return nullptr;
  return msg;
}

void* open_area(const char* path, std::uint16_t mode, std::uint16_t type) {
  if (path == nullptr || type != AREA_TYPE_SQUISH) return nullptr;
  open_mode how;
  switch (mode) {
    case AREA_MODE_OPEN:
      how = open_mode::existing;
      break;
    case AREA_MODE_CREATE:
      how = open_mode::create;
      break;
    case AREA_MODE_OPEN_OR_CREATE:
      how = open_mode::open_or_create;
      break;
    default:
      return nullptr;
  }
  auto base = squish_base::open(path, how);
  if (!base) return nullptr;
  return std::make_unique<area_record>(std::move(*base)).release();
}

std::int16_t close_area(area_record& area) {
  std::unique_ptr<area_record> owned(&area);
  bool ok = true;
  // Read handles the caller never closed are simply released; a new message that was started
  // but not closed is stored, so that nothing given to us is lost.
  for (auto& [key, msg] : area.messages) {
    if (msg->writing && !store_pending(*msg)) ok = false;
    msg->mark = 0;
  }
  // Nothing is lost if this fails: the blank records behind the count stay, and readers skip
  // them.
  (void)area.base.trim_left_index();
  area.head.id = 0;
  return ok ? 0 : -1;
}

void* open_message(area_record& area, std::uint16_t mode, std::int32_t number) {
  auto msg = std::make_unique<message_record>();
  msg->head.area = &area.head;
  if (mode == MSG_MODE_CREATE && number == 0) {
    msg->writing = true;
  } else if (mode == MSG_MODE_READ) {
    if (!area.base.refresh()) return nullptr;
    area.head.msg_count = count_of(area.base);
    std::uint32_t wanted;
    if (number == MSG_NUMBER_NEXT) {
      if (!area.opened_any) {
        wanted = 1;
      } else if (area.base.umsgid_at(area.last_number) == area.last_umsgid) {
        wanted = area.last_number + 1;
      } else {
        // Messages up to the last one opened were killed: find where the walk stands now.
        const auto after = area.base.first_number_after(area.last_umsgid);
        if (!after) return nullptr;
        wanted = *after;
      }
    } else if (number >= 1) {
      wanted = static_cast<std::uint32_t>(number);
    } else {
      return nullptr;
    }
    if (wanted > area.base.message_count()) return nullptr;
    const auto where = area.base.locate(wanted);
    if (!where) return nullptr;
    msg->where = *where;
    area.opened_any = true;
    area.last_number = wanted;
    area.last_umsgid = where->umsgid;
  } else {
    return nullptr;
  }
  void* handle = msg.get();
  area.messages.emplace(handle, std::move(msg));
  return handle;
}

std::int16_t kill_message(area_record& area, std::int32_t number) {
  if (number < 1) return -1;
  const bool killed = area.base.kill(static_cast<std::uint32_t>(number));
  area.head.msg_count = count_of(area.base);
  return killed ? 0 : -1;
}

}  // namespace msgapi32
