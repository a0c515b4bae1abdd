/*
 * Replaces the binary's global operator new and delete with versions over the C heap that count
 * each request on the calling thread. The throwing forms go through allocate_or_throw and the
 * nothrow forms straight to allocate, so both raise the same counter. Deletes leave it alone,
 * hence a difference of two alloc_count() readings is the number of requests between them, not of
 * live blocks.
 */
#include "counting_alloc.hpp"

#include <cstdlib>
#include <new>

namespace alloc_guard {
namespace {

// Constant-initialised, so the first operator new on a thread can raise it without further set-up.
thread_local std::size_t counted = 0;

void* allocate(std::size_t size, std::size_t align) noexcept {
  ++counted;
  // malloc(0) may return null, which allocate_or_throw would take for exhausted memory.
  if (size == 0) size = 1;
  if (align <= alignof(std::max_align_t)) return std::malloc(size);
  // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 20 bytes at
  // 32 become (20 + 31) / 32 * 32 = 32.
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}

void* allocate_or_throw(std::size_t size, std::size_t align) {
  if (void* p = allocate(size, align)) return p;
  throw std::bad_alloc();
}

}  // namespace

std::size_t alloc_count() noexcept { return counted; }

}  // namespace alloc_guard

using alloc_guard::allocate;
using alloc_guard::allocate_or_throw;

void* operator new(std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new[](std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t align) {
  return allocate_or_throw(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return allocate_or_throw(size, static_cast<std::size_t>(align));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
