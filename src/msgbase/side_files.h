// Plain files that the module keeps beside its areas (they are no message areas, and the library
// never sees them): read whole, written in place with positioned writes, removed. The store
// hands out small integer handles and owns what they stand for until close. Failures come back
// as -1, nullopt or false; nothing here prints. Tests replace the store with one in memory that
// fails on command.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvor::msgbase {

class file_store {
 public:
  virtual ~file_store() = default;

  // The whole file: nullopt when it cannot be read; empty, with `missing` set, when there is none.
  [[nodiscard]] virtual std::optional<std::vector<unsigned char>> read(const std::string& path,
                                                                       bool& missing) = 0;
  // Opens the file for writing in place; `fresh` makes it anew and empty first. -1 on failure.
  [[nodiscard]] virtual int open(const std::string& path, bool fresh) = 0;
  // All of `bytes` at `offset`, or false (some of them may have landed).
  [[nodiscard]] virtual bool write(int handle, std::uint64_t offset,
                                   std::span<const unsigned char> bytes) = 0;
  virtual void close(int handle) = 0;
  // True once the file is gone, also when there was none.
  [[nodiscard]] virtual bool remove(const std::string& path) = 0;
};

// The store in use: the real files unless a test installed another.
file_store& side_files();

// Installs a store; nullptr restores the real files. The store must outlive its use.
void set_side_files(file_store* store);

}  // namespace kelvor::msgbase
