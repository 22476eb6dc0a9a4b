/*
 * Gives fuzz targets file paths in a private temporary directory, writes their inputs there and
 * quiets stdout. The directory lives in a function-local static, so the first path request creates
 * it and normal process exit removes it with its contents.
 */
#include "fuzz_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fuzz {
namespace {

class scratch_dir {
 public:
  scratch_dir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kelvor-fuzz-XXXXXX";
    // mkdtemp replaces the six X's in place, so afterwards the pattern holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("kelvor fuzz: cannot make a scratch directory");
      std::abort();
    }
    path_ = pattern;
  }
  ~scratch_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::string scratch_path(const std::string& name) {
  static const scratch_dir dir;
  return (dir.path() / name).string();
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // Zero bytes skip fwrite and leave an empty file. fclose is checked too, since buffered data may
  // fail only then.
  if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(("kelvor fuzz: cannot write " + path).c_str());
    std::abort();
  }
}

void silence_stdout() {
  std::fflush(stdout);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

}  // namespace fuzz
