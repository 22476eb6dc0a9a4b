/*
 * Polls a non-blocking flock until it is granted or the time is up. The descriptor stays in the
 * object, and closing it is what lets the lock go.
 */
#include "run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tosser {
namespace {

// The monotonic clock keeps a change of the system's time from shortening or stretching a wait.
double seconds_since(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

}  // namespace

run_lock::~run_lock() {
  if (fd_ >= 0) ::close(fd_);
}

run_lock::result run_lock::take(const std::string& squish_cfg, unsigned wait_seconds,
                                const std::function<void()>& waiting, std::string& error) {
  const std::string path = path_for(squish_cfg);
  // Read-only is enough for flock, and lets a user who cannot write the file share it.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd_ < 0) {
    error = "cannot open the lock file " + path + ": " + std::strerror(errno);
    return result::failed;
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (bool told = false;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return result::taken;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error = "cannot lock " + path + ": " + std::strerror(errno);
      return result::failed;
    }
    // Checked after an attempt, so with `wait_seconds` 0 the lock is tried once and busy comes
    // back without `waiting` being called.
    if (seconds_since(start) >= wait_seconds) return result::busy;
    if (!told) {
      waiting();
      told = true;
    }
    // nanosleep puts the time left back into `pause`, so a signal does not cut the pause short.
    timespec pause{0, 100 * 1000 * 1000};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
}

}  // namespace tosser
