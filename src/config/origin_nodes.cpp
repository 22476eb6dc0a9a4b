#include "config/origin_nodes.h"

namespace kelvor {

void* node_arena::allocate(std::size_t bytes, std::size_t align) {
  constexpr std::size_t block_size = 64 * 1024;
  std::size_t at = (used_ + align - 1) & ~(align - 1);  // a power of two
  if (blocks_.empty() || at + bytes > size_) {
    const std::size_t size = bytes > block_size ? bytes : block_size;
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    size_ = size;
    at = 0;
  }
  used_ = at + bytes;
  return blocks_.back().get() + at;
}

}  // namespace kelvor
