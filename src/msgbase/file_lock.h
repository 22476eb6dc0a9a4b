// An advisory lock on a lock file, held for as long as the object lives: the way runs on one site
// keep out of each other (the tosser's lock beside SQUISH.CFG, the module's beside its staging
// area). The lock file is created when missing and never removed, since removing it would let
// two runs lock two different files of one name. The lock belongs to the open file, so it is
// released when the object goes, and by the system when the process ends however it ends.
// Nothing here prints; a failure comes back with the reason.
#pragma once

#include <optional>
#include <string>

namespace kelvor::msgbase {

class file_lock {
 public:
  enum class outcome { held, busy, no_folder, failed };

  // Takes the lock on `path`, waiting up to `wait_seconds` while another process holds it.
  // no_folder: the folder of `path` does not exist or is no folder, so nothing that the lock
  // would guard can exist there either. `error` says why on busy and failed.
  [[nodiscard]] static outcome take(const std::string& path, unsigned wait_seconds,
                                    std::optional<file_lock>& lock, std::string& error);

  file_lock(file_lock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  file_lock& operator=(file_lock&& other) noexcept;
  file_lock(const file_lock&) = delete;
  file_lock& operator=(const file_lock&) = delete;
  ~file_lock();

 private:
  explicit file_lock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// How long a run waits for another one: the environment's KELVOR_LOCK_WAIT in seconds, else 60.
[[nodiscard]] unsigned lock_wait_seconds();

}  // namespace kelvor::msgbase
