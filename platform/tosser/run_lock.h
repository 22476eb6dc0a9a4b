// One run at a time over a site: an advisory lock (flock) on SQUISH.CFG's path + ".lock",
// created if missing and never deleted, held until the process ends or the object is
// destroyed. Whatever else changes the site's inbound or its areas in a run of its own (the
// sysop tool's delivery of staged copies) takes the same lock.
#pragma once

#include <functional>
#include <string>

namespace tosser {

class run_lock {
 public:
  [[nodiscard]] static std::string path_for(const std::string& squish_cfg) {
    return squish_cfg + ".lock";
  }

  run_lock() = default;
  ~run_lock();
  run_lock(const run_lock&) = delete;
  run_lock& operator=(const run_lock&) = delete;

  enum class result { taken, busy, failed };
  // Takes the lock of `squish_cfg`, waiting up to `wait_seconds` for another holder to let it
  // go (looking every tenth of a second); `waiting` is called once when the wait begins.
  // failed: `error` says why the lock file cannot be opened or locked.
  [[nodiscard]] result take(const std::string& squish_cfg, unsigned wait_seconds,
                            const std::function<void()>& waiting, std::string& error);

 private:
  int fd_ = -1;
};

}  // namespace tosser
