// Where the nodes of the rules' origin lists live. A hub's rule file gives every rule every echo
// area: hundreds of thousands of nodes, and as many heap blocks to make and free again. Nodes of
// lists made by the rule reader come from a shared arena instead, in large blocks, and are freed
// together when the last list that uses the arena is gone. A list made without an arena (a
// default-constructed one) uses the heap as before.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace kelvor {

class node_arena {
 public:
  // Memory for `bytes` bytes aligned to `align` (a power of two, at most
  // alignof(std::max_align_t)); throws std::bad_alloc when there is none.
  void* allocate(std::size_t bytes, std::size_t align) {
    const std::size_t at = (used_ + align - 1) & ~(align - 1);
    if (blocks_.empty() || at + bytes > size_) return allocate_in_new_block(bytes);
    used_ = at + bytes;
    return blocks_.back().get() + at;
  }

 private:
  void* allocate_in_new_block(std::size_t bytes);

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::size_t used_ = 0, size_ = 0;  // of the newest block
};

template <class T>
class arena_allocator {
 public:
  using value_type = T;
  // A list that takes another's nodes takes its arena along.
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  arena_allocator() = default;
  explicit arena_allocator(std::shared_ptr<node_arena> arena) : arena_(std::move(arena)) {}
  // Copies only: an allocator moved from must still be equal to the one it was moved to.
  arena_allocator(const arena_allocator&) = default;
  arena_allocator& operator=(const arena_allocator&) = default;
  template <class U>
  arena_allocator(const arena_allocator<U>& other) : arena_(other.arena()) {}  // NOLINT

  T* allocate(std::size_t n) {
    if (arena_ == nullptr) return std::allocator<T>{}.allocate(n);
    return static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    if (arena_ == nullptr) std::allocator<T>{}.deallocate(p, n);  // an arena frees all at once
  }

  [[nodiscard]] const std::shared_ptr<node_arena>& arena() const { return arena_; }
  template <class U>
  bool operator==(const arena_allocator<U>& other) const {
    return arena_ == other.arena();
  }

 private:
  std::shared_ptr<node_arena> arena_;
};

}  // namespace kelvor
