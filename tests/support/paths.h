// Where the tests find the build's artifacts and the source tree, and scratch directories that
// clean up after themselves.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

std::filesystem::path build_dir();
std::filesystem::path source_dir();

// A fresh empty directory below the system's temporary directory, removed on destruction.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support
