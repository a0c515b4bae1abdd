#include "counting_alloc.hpp"

#include <cstdlib>
#include <new>

namespace alloc_guard {
namespace {

thread_local std::size_t tl_count = 0;  // constant-initialised: reading it never allocates

void* allocate(std::size_t size) {
  ++tl_count;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

std::size_t alloc_count() noexcept { return tl_count; }

}  // namespace alloc_guard

// The assembly code uses no over-aligned types: the plain forms suffice.
void* operator new(std::size_t size) { return alloc_guard::allocate(size); }
void* operator new[](std::size_t size) { return alloc_guard::allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
