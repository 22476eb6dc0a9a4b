/*
 * Makes each scratch directory with mkdtemp and deletes its whole tree on destruction.
 */
#include "support/paths.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace testing_support {

std::filesystem::path build_dir() { return KELVOR_BUILD_DIR; }
std::filesystem::path source_dir() { return KELVOR_SOURCE_DIR; }

scratch_dir::scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvor-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

scratch_dir::~scratch_dir() {
  // With an error_code a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace testing_support
