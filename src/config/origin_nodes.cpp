/*
 * Opens another block when the newest cannot hold a request, giving oversized requests their own
 * size; earlier blocks stay allocated.
 */
#include "config/origin_nodes.h"

namespace kelvor {

void* node_arena::allocate_in_new_block(std::size_t bytes) {
  constexpr std::size_t block_size = 64 * 1024;
  const std::size_t size = bytes > block_size ? bytes : block_size;
  blocks_.reserve(blocks_.size() + 1);
  blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
  size_ = size;
  used_ = bytes;
  return blocks_.back().get();
}

}  // namespace kelvor
