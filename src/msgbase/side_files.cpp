/*
 * Implements the side-file store on POSIX calls and holds the pointer through which callers reach
 * it. The pointer starts at the real store and is never null, so side_files() dereferences it
 * unchecked.
 */
#include "msgbase/side_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "msgbase/area_files.h"

namespace kelvor::msgbase {
namespace {

class posix_files final : public file_store {
 public:
  std::optional<std::vector<unsigned char>> read(const std::string& path, bool& missing) override {
    missing = false;
    errno = 0;  // read_whole_file leaves errno alone after some failures
    auto bytes = read_whole_file(path);
    // Only ENOENT counts as absent; other failures stay nullopt, so an unreadable file is not
    // taken for an empty one.
    if (!bytes && errno == ENOENT) {
      missing = true;
      return std::vector<unsigned char>();
    }
    return bytes;
  }

  int open(const std::string& path, bool fresh) override {
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | (fresh ? O_TRUNC : 0), 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }

  bool write(int handle, std::uint64_t offset, std::span<const unsigned char> bytes) override {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // Subtracting instead of adding keeps the check itself from wrapping; past it, offset + done
    // fits off_t.
    if (offset > most || bytes.size() > most - offset) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(handle, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      // A short write resumes where it stopped: if 4 of 10 bytes land at offset 100, the next
      // round writes 6 at 104.
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // What was written is in the file once write returned; a close has nothing left to lose.
  void close(int handle) override { (void)::close(handle); }

  bool remove(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  }
};

posix_files real_files;
file_store* current = &real_files;

}  // namespace

file_store& side_files() { return *current; }

void set_side_files(file_store* store) { current = store != nullptr ? store : &real_files; }

}  // namespace kelvor::msgbase
