#pragma once
// Counts the calls of the global allocation functions on the calling thread.
// counting_alloc.cpp replaces operator new and delete for the whole binary.
#include <cstddef>

namespace alloc_guard {

// Allocations through any global operator new on this thread so far.
std::size_t alloc_count() noexcept;

// Allocations on this thread since construction.
class AllocScope {
 public:
  AllocScope() noexcept : start_(alloc_count()) {}
  std::size_t allocations() const noexcept { return alloc_count() - start_; }

 private:
  std::size_t start_;
};

}  // namespace alloc_guard
