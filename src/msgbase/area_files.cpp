#include "msgbase/area_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace kelvor::msgbase {
namespace {

// Closes the descriptor when it goes out of scope.
class file_descriptor {
 public:
  explicit file_descriptor(int fd) : fd_(fd) {}
  ~file_descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  file_descriptor(const file_descriptor&) = delete;
  file_descriptor& operator=(const file_descriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// A name of its own for an existing file; never one that another file already has.
bool add_name(const std::string& from, const std::string& to) {
  return ::link(from.c_str(), to.c_str()) == 0;
}

bool remove_name(const std::string& name) { return ::unlink(name.c_str()) == 0; }

bool name_taken(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0;
}

// The n-th pair of names tried; a set-aside file keeps the name of its original in front, so
// that it is found beside it.
std::string aside_name(const std::string& file, unsigned n) {
  return n == 0 ? file + ".damaged" : file + ".damaged." + std::to_string(n);
}

// Far more pairs than a sysop would leave lying around; it only bounds the search.
constexpr unsigned most_names_tried = 10000;

}  // namespace

std::string data_file_of(const std::string& area_path) { return area_path + ".sqd"; }
std::string index_file_of(const std::string& area_path) { return area_path + ".sqi"; }

std::int64_t file_size(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::optional<std::vector<unsigned char>> read_whole_file(const std::string& name) {
  const file_descriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) > std::numeric_limits<std::size_t>::max()) {
    return std::nullopt;
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;  // a file that shrank while it was read is not read whole
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

std::optional<set_aside_files> set_area_aside(const std::string& area_path) {
  const std::string data = data_file_of(area_path);
  const std::string index = index_file_of(area_path);
  for (unsigned n = 0; n < most_names_tried; ++n) {
    set_aside_files aside{aside_name(data, n), aside_name(index, n)};
    if (!add_name(data, aside.data)) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    // Both files carry the same number, so that they are known to belong together.
    if (!add_name(index, aside.index)) {
      const int error = errno;
      if (error == ENOENT && !name_taken(aside.index)) {
        aside.index.clear();  // the area has no index
      } else {
        (void)remove_name(aside.data);  // the name just added; the file keeps its own
        if (error != EEXIST && error != ENOENT) return std::nullopt;
        continue;
      }
    }
    // Each file has both names now; only then does it lose its own.
    if (!remove_name(data)) {
      (void)remove_name(aside.data);
      if (!aside.index.empty()) (void)remove_name(aside.index);
      return std::nullopt;
    }
    if (!aside.index.empty() && !remove_name(index)) {
      if (add_name(aside.data, data)) {
        (void)remove_name(aside.data);
        (void)remove_name(aside.index);
      }
      return std::nullopt;
    }
    return aside;
  }
  return std::nullopt;
}

std::optional<std::string> set_file_aside(const std::string& file, const std::string& suffix) {
  for (unsigned n = 0; n < most_names_tried; ++n) {
    std::string aside = file + suffix + (n == 0 ? std::string() : "." + std::to_string(n));
    if (!add_name(file, aside)) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    if (!remove_name(file)) {
      (void)remove_name(aside);
      return std::nullopt;
    }
    return aside;
  }
  return std::nullopt;
}

bool put_area_back(const std::string& area_path, const set_aside_files& files) {
  const std::string data = data_file_of(area_path);
  const std::string index = index_file_of(area_path);
  // What stands there now was made after the originals were set aside, from their contents.
  for (const std::string& name : {data, index}) {
    if (!remove_name(name) && errno != ENOENT) return false;
  }
  if (!add_name(files.data, data)) return false;
  if (!files.index.empty() && !add_name(files.index, index)) return false;
  // A set-aside name left behind is a second name of the same file, harmless.
  (void)remove_name(files.data);
  if (!files.index.empty()) (void)remove_name(files.index);
  return true;
}

}  // namespace kelvor::msgbase
