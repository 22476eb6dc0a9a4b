/*
 * Takes an exclusive flock by trying without blocking until a deadline, then hands the open
 * descriptor to a file_lock. Closing that descriptor is the release, so one object alone may own
 * it. Moves therefore leave -1 behind, which the destructor skips.
 */
#include "msgbase/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace kelvor::msgbase {
namespace {

constexpr unsigned default_wait_seconds = 60;
constexpr auto poll_interval = std::chrono::milliseconds(100);

}  // namespace

file_lock& file_lock::operator=(file_lock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

file_lock::~file_lock() {
  if (fd_ >= 0) ::close(fd_);
}

file_lock::outcome file_lock::take(const std::string& path, unsigned wait_seconds,
                                   std::optional<file_lock>& lock, std::string& error) {
  // Lets go of a lock the caller still holds here; a second open of the same file would otherwise
  // conflict with it.
  lock.reset();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return outcome::no_folder;
    error = std::strerror(errno);
    return outcome::failed;
  }
  // From here every return closes the descriptor through held, unless it was moved out.
  file_lock held(fd);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error = std::strerror(errno);
      return outcome::failed;
    }
    // Tested after a failed try, so a wait of 0 still makes one attempt.
    if (std::chrono::steady_clock::now() >= give_up) {
      error = "another run holds it";
      return outcome::busy;
    }
    std::this_thread::sleep_for(poll_interval);
  }
  lock.emplace(std::move(held));
  return outcome::held;
}

unsigned lock_wait_seconds() {
  const char* text = std::getenv("KELVOR_LOCK_WAIT");
  if (text == nullptr || *text == '\0') return default_wait_seconds;
  const std::string_view value(text);
  unsigned seconds = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // The whole text must be a number that fits: "5" gives 5, "5s" or "-1" gives 60.
  if (ec != std::errc() || end != value.data() + value.size()) return default_wait_seconds;
  return seconds;
}

}  // namespace kelvor::msgbase
