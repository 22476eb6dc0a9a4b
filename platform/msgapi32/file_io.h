// Positioned file reads and writes, an owned descriptor, and the area lock (a write lock on byte 0
// of the .sqd, the convention every Squish tool follows).
// A unique_fd closes its descriptor on destruction; an area_lock releases the lock on destruction.
// Failures are reported as false / an invalid object; errno is left as the system set it.
#pragma once

#include <cstdint>
#include <span>

namespace msgapi32 {

class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  ~unique_fd();
  unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
  unique_fd& operator=(unique_fd&& other) noexcept;
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// All of `out` from `offset`, or false (a short read is a failure: the file ends too early).
[[nodiscard]] bool read_exact(int fd, std::uint64_t offset, std::span<unsigned char> out);
[[nodiscard]] bool write_exact(int fd, std::uint64_t offset, std::span<const unsigned char> in);
// The file's size, or -1.
[[nodiscard]] std::int64_t file_size(int fd);
[[nodiscard]] bool truncate_file(int fd, std::uint64_t size);

// Holds the byte-0 write lock of a .sqd while it lives. A busy lock is retried for a few seconds,
// as other Squish tools do, before giving up. POSIX record locks belong to the process, so two
// areas of one process never exclude each other; calls into one area are never interleaved.
class area_lock {
 public:
  explicit area_lock(int fd);
  ~area_lock();
  area_lock(const area_lock&) = delete;
  area_lock& operator=(const area_lock&) = delete;
  [[nodiscard]] bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

}  // namespace msgapi32
