// Writes tossed messages into Squish areas through area_open and the function table of the
// message-base library. Areas stay open between messages (at most `max_open` at a time, the
// least recently used one closed first) until close_all(), which the run calls before the
// modules' end of run. Failures come back as text naming the area; a failed close is kept
// and reported by close_all() too.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <vector>

#include "binary_interface.h"

namespace tosser {

class area_store {
 public:
  explicit area_store(std::size_t max_open = 64) : max_open_(max_open) {}
  ~area_store();
  area_store(const area_store&) = delete;
  area_store& operator=(const area_store&) = delete;

  // Stores one message; control information and text are written with their NUL counted.
  [[nodiscard]] bool store(const std::string& path, const msg_header& header,
                           const std::string& ctrl, const std::string& text, std::string& error);

  // Closes every open area. Returns the paths of areas whose close failed during the run.
  [[nodiscard]] std::vector<std::string> close_all();

 private:
  struct open_area {
    std::string path;
    area_handle* handle;
  };
  [[nodiscard]] area_handle* get(const std::string& path, std::string& error);
  void close(open_area& area);

  std::size_t max_open_;
  std::list<open_area> open_;  // most recently used first
  std::vector<std::string> close_failures_;
};

}  // namespace tosser
