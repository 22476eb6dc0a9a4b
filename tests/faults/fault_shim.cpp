// Loaded with LD_PRELOAD into a tosser run by the fault campaign. It counts the process's
// write-like calls (writes and truncations of files other than standard output and error,
// creating opens, renames, links, unlinks, syncs, block allocations) and makes the one numbered
// FAULT_AT go wrong in the way FAULT_KIND says:
//   crash  the process ends before the call, as if killed
//   torn   a write that spans a 512-byte sector boundary of the file reaches it up to the first
//          boundary, then the process ends (as a power cut tears a write); a write within one
//          sector ends the process before it, as a crash does
//   eio    the call fails with EIO; later calls succeed
//   full   half of a write reaches the file, and the next call fails with ENOSPC (a disk that
//          fills up in the middle of a write); later calls succeed
// With FAULT_HOLDING and FAULT_HOLDING_IN set, the process also ends before any write whose
// bytes hold the text FAULT_HOLDING into a file whose path holds FAULT_HOLDING_IN: a fault that
// comes back at the same place in every run.
// With FAULT_TALLY naming a file, the number of calls counted is written there at exit.
// Sleeps return at once, so that a module's pause after a failure costs no time.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class kind { none, crash, torn, eio, full };

constexpr int crash_status = 86;

struct shim_state {
  long counted = 0;
  long fault_at = 0;
  long enospc_at = 0;  // the call after a "full" short write
  kind what = kind::none;
  bool ready = false;
};

shim_state& st() {
  static shim_state s;
  if (!s.ready) {
    s.ready = true;
    if (const char* at = std::getenv("FAULT_AT")) s.fault_at = std::atol(at);
    if (const char* k = std::getenv("FAULT_KIND")) {
      if (std::strcmp(k, "crash") == 0) s.what = kind::crash;
      if (std::strcmp(k, "torn") == 0) s.what = kind::torn;
      if (std::strcmp(k, "eio") == 0) s.what = kind::eio;
      if (std::strcmp(k, "full") == 0) s.what = kind::full;
    }
  }
  return s;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// What the counted call must do.
enum class act { proceed, fail_eio, fail_enospc, half, half_then_exit };

act count_call(bool is_write, bool half_impossible = false) {
  shim_state& s = st();
  const long n = ++s.counted;
  if (s.enospc_at != 0 && n == s.enospc_at) return act::fail_enospc;
  if (s.what == kind::none || n != s.fault_at) return act::proceed;
  switch (s.what) {
    case kind::crash:
      _exit(crash_status);
    case kind::torn:
      if (!is_write) _exit(crash_status);
      return act::half_then_exit;
    case kind::eio:
      return act::fail_eio;
    case kind::full:
      // A write of one byte cannot stop halfway: it fails.
      if (!is_write || half_impossible) return act::fail_enospc;
      s.enospc_at = n + 1;
      return act::half;
    case kind::none:
      break;
  }
  return act::proceed;
}

// Non-write calls: ends the process, or fails with errno set; true means go on.
bool counted_other() {
  switch (count_call(false)) {
    case act::fail_eio:
      errno = EIO;
      return false;
    case act::fail_enospc:
      errno = ENOSPC;
      return false;
    default:
      return true;
  }
}

bool console(int fd) { return fd == 1 || fd == 2; }

// The bytes of a write at `at` that lie before the first sector boundary it crosses; 0 when it
// crosses none.
size_t up_to_sector(off_t at, size_t n) {
  constexpr off_t sector = 512;
  const off_t boundary = (at / sector + 1) * sector;
  return boundary < at + static_cast<off_t>(n) ? static_cast<size_t>(boundary - at) : 0;
}

// A counted write of n bytes: `write_first(k)` writes the first k of them; `where()` tells the
// file offset they land at (asked only when the write is to be torn).
template <typename Where, typename WriteFirst>
ssize_t counted_write(size_t n, Where where, WriteFirst write_first) {
  switch (count_call(true, n < 2)) {
    case act::fail_eio:
      errno = EIO;
      return -1;
    case act::fail_enospc:
      errno = ENOSPC;
      return -1;
    case act::half:
      return write_first(n / 2);
    case act::half_then_exit:
      if (const off_t at = where(); at >= 0) write_first(up_to_sector(at, n));
      _exit(crash_status);
    default:
      return write_first(n);
  }
}

// The write that FAULT_HOLDING and FAULT_HOLDING_IN name, in every run.
bool recurring_fault(int fd, const void* buf, size_t n) {
  static const char* const text = std::getenv("FAULT_HOLDING");
  static const char* const file = std::getenv("FAULT_HOLDING_IN");
  if (text == nullptr || file == nullptr || memmem(buf, n, text, std::strlen(text)) == nullptr) {
    return false;
  }
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t k = readlink(link, target, sizeof target - 1);
  if (k < 0) return false;
  target[k] = '\0';
  return std::strstr(target, file) != nullptr;
}

struct tally_at_exit {
  ~tally_at_exit() {
    if (const char* path = std::getenv("FAULT_TALLY")) {
      if (std::FILE* f = std::fopen(path, "w")) {
        std::fprintf(f, "%ld\n", st().counted);
        std::fclose(f);
      }
    }
  }
} tally;

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (console(fd)) return real(fd, buf, n);
  if (recurring_fault(fd, buf, n)) _exit(crash_status);
  return counted_write(
      n, [&] { return lseek(fd, 0, SEEK_CUR); }, [&](size_t k) { return real(fd, buf, k); });
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (recurring_fault(fd, buf, n)) _exit(crash_status);
  return counted_write(
      n, [&] { return at; }, [&](size_t k) { return real(fd, buf, k, at); });
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) { return pwrite(fd, buf, n, at); }

ssize_t writev(int fd, const iovec* iov, int count) {
  static auto real = next<ssize_t (*)(int, const iovec*, int)>("writev");
  if (console(fd) || !counted_other()) return console(fd) ? real(fd, iov, count) : -1;
  return real(fd, iov, count);
}

int ftruncate(int fd, off_t size) {
  static auto real = next<int (*)(int, off_t)>("ftruncate");
  return counted_other() ? real(fd, size) : -1;
}
int ftruncate64(int fd, off_t size) { return ftruncate(fd, size); }

// Allocating a file's blocks ahead (the tosser's progress marks) returns its error number.
int posix_fallocate(int fd, off_t at, off_t length) {
  static auto real = next<int (*)(int, off_t, off_t)>("posix_fallocate");
  return counted_other() ? real(fd, at, length) : errno;
}
int posix_fallocate64(int fd, off_t at, off_t length) { return posix_fallocate(fd, at, length); }

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  return counted_other() ? real(fd) : -1;
}

int fdatasync(int fd) {
  static auto real = next<int (*)(int)>("fdatasync");
  return counted_other() ? real(fd) : -1;
}

int rename(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  return counted_other() ? real(from, to) : -1;
}

int link(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("link");
  return counted_other() ? real(from, to) : -1;
}

int unlink(const char* path) {
  static auto real = next<int (*)(const char*)>("unlink");
  return counted_other() ? real(path) : -1;
}

int remove(const char* path) {
  static auto real = next<int (*)(const char*)>("remove");
  return counted_other() ? real(path) : -1;
}

int open(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if ((flags & (O_CREAT | O_TRUNC)) != 0 && !counted_other()) return -1;
  return real(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return open(path, flags, mode);
}

int nanosleep(const timespec*, timespec* remaining) {
  if (remaining != nullptr) *remaining = timespec{};
  return 0;
}

int clock_nanosleep(clockid_t, int, const timespec*, timespec* remaining) {
  if (remaining != nullptr) *remaining = timespec{};
  return 0;
}

}  // extern "C"
