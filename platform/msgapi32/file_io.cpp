/*
 * Wraps positioned POSIX file calls so that a caller gets either the whole transfer or a failure.
 * Reads and writes loop at explicit offsets, so the descriptor's own file position is neither used
 * nor moved. The lock type polls from its constructor, which can give up, so held() must be
 * checked before relying on the lock.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

namespace msgapi32 {

unique_fd::~unique_fd() {
  if (fd_ >= 0) ::close(fd_);
}

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // release() leaves the source at -1, so its destructor closes nothing.
    fd_ = other.release();
  }
  return *this;
}

namespace {

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

}  // namespace

bool read_exact(int fd, std::uint64_t offset, std::span<unsigned char> out) {
  // Subtracting from the limit avoids a wrapping sum; at offset kMaxOffset only an empty span
  // passes.
  if (offset > kMaxOffset || out.size() > kMaxOffset - offset) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // Zero is end of file; bytes read by earlier rounds stay in `out`.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool write_exact(int fd, std::uint64_t offset, std::span<const unsigned char> in) {
  if (offset > kMaxOffset || in.size() > kMaxOffset - offset) return false;
  std::size_t done = 0;
  while (done < in.size()) {
    const ssize_t put =
        ::pwrite(fd, in.data() + done, in.size() - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    // Earlier rounds have already changed the file by now, so undoing a partial write is left to
    // the caller.
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

std::int64_t file_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool truncate_file(int fd, std::uint64_t size) {
  if (size > kMaxOffset) return false;
  int rc;
  do {
    rc = ::ftruncate(fd, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

namespace {

constexpr auto kLockRetryPause = std::chrono::milliseconds(50);
constexpr int kLockAttempts = 100;  // five seconds, the usual wait for a busy Squish base

bool set_lock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  int rc;
  do {
    // F_SETLK returns at once when another process holds the byte, which leaves the waiting to
    // area_lock.
    rc = ::fcntl(fd, F_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

area_lock::area_lock(int fd) : fd_(fd) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (set_lock(fd_, F_WRLCK)) {
      held_ = true;
      return;
    }
    // POSIX allows either code for a lock held elsewhere.
    if (errno != EAGAIN && errno != EACCES) return;  // not busy: a read-only or broken file
    std::this_thread::sleep_for(kLockRetryPause);
  }
}

area_lock::~area_lock() {
  if (held_) (void)set_lock(fd_, F_UNLCK);
}

}  // namespace msgapi32
