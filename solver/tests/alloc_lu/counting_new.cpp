/*
 * Replaces the global operator new and delete and counts requests from all threads, but only while
 * at least one Guard is alive. A Guard raises armed for its lifetime and remembers the running
 * total, which is not reset, so its result is a difference. The array forms that forward to
 * operator new count once, since only allocate touches the counter.
 */
#include "counting_new.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace alloc_guard {
namespace {

// Number of live Guards rather than a flag, so that ending an inner Guard leaves an outer one
// counting.
std::atomic<int> armed{0};
std::atomic<std::size_t> counted{0};

void* allocate(std::size_t size, std::size_t align) {
  if (armed.load(std::memory_order_relaxed) > 0) counted.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  // An align of 0, passed by the plain forms, takes the malloc branch; larger alignments round the
  // size up, 40 bytes at 32 giving 64.
  void* p = align > alignof(std::max_align_t)
                ? std::aligned_alloc(align, (size + align - 1) / align * align)
                : std::malloc(size);
  return p;
}

}  // namespace

std::size_t count() noexcept { return counted.load(); }

// With 5 requests before a nested Guard and 2 after it, the outer reports 7 and the inner 2.
Guard::Guard() noexcept : start_(count()) { armed.fetch_add(1); }
Guard::~Guard() { armed.fetch_sub(1); }
std::size_t Guard::allocations() const noexcept { return count() - start_; }

}  // namespace alloc_guard

void* operator new(std::size_t size) {
  if (void* p = alloc_guard::allocate(size, 0)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return alloc_guard::allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return alloc_guard::allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = alloc_guard::allocate(size, static_cast<std::size_t>(align))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
