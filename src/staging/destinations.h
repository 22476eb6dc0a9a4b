// The destination areas of a flush, kept open from one copy to the next: at most `capacity` at a
// time, the least recently used closed first when another one is needed, and the rest at the
// end. Areas are known by their path as SQUISH.CFG spells it. The handles belong to this object;
// those still open when it goes are released without a word, their results no longer mattering
// to a flush that already failed. A failed close is printed here.
#pragma once

#include <cstddef>
#include <list>
#include <string>

namespace kelvor {

class destination_areas {
 public:
  explicit destination_areas(std::size_t capacity = 8) : capacity_(capacity) {}
  ~destination_areas();
  destination_areas(const destination_areas&) = delete;
  destination_areas& operator=(const destination_areas&) = delete;

  // The open area for `path`, or null when it is not open.
  [[nodiscard]] void* find(const std::string& path);
  // Opens the area, creating it when it is missing; null when that fails. REQUIRES: room().
  [[nodiscard]] void* open(const std::string& path);
  // Makes room for one more open area; false after a failed close (printed).
  [[nodiscard]] bool room();
  // Closes every open area, least recently used first; false when a close failed (each printed).
  [[nodiscard]] bool close_all();

 private:
  struct open_area {
    std::string path;
    void* handle;
  };
  [[nodiscard]] static bool close(const open_area& area);

  std::size_t capacity_;
  std::list<open_area> open_;  // most recently used first
};

}  // namespace kelvor
