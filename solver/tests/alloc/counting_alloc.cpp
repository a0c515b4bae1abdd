/*
 * Replaces the global operator new and delete so that tests can count the allocations of the
 * current thread. Each form of new goes through allocate or allocate_aligned, which raise a
 * thread-local counter and then ask the C library for memory; the throwing forms pass the result
 * through checked. The delete forms do not touch the counter, so a measurement is the difference
 * between two alloc_count readings, not the number of live blocks. Direct malloc calls are not
 * counted.
 */
#include "counting_alloc.hpp"

#include <cstdlib>
#include <new>

namespace alloc_guard {
namespace {

// Constant-initialised, so reading it never allocates or runs an initialiser.
thread_local std::size_t tl_count = 0;

void* allocate(std::size_t size) noexcept {
  ++tl_count;
  // operator new must not return null for size zero, but malloc(0) may, and checked would turn
  // that into bad_alloc.
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_aligned(std::size_t size, std::align_val_t align) noexcept {
  ++tl_count;
  const auto a = static_cast<std::size_t>(align);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size == 0 ? a : (size + a - 1) / a * a);
  // For example, 40 bytes at alignment 32 round up to (40 + 31) / 32 * 32 = 64.
  return std::aligned_alloc(a, rounded);
}

void* checked(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

std::size_t alloc_count() noexcept { return tl_count; }

}  // namespace alloc_guard

using alloc_guard::allocate;
using alloc_guard::allocate_aligned;
using alloc_guard::checked;

void* operator new(std::size_t size) { return checked(allocate(size)); }
void* operator new[](std::size_t size) { return checked(allocate(size)); }
// The nothrow forms skip checked, so a failed request reaches the caller as null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return checked(allocate_aligned(size, a)); }
void* operator new[](std::size_t size, std::align_val_t a) {
  return checked(allocate_aligned(size, a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, a);
}

// Memory from malloc and aligned_alloc is both released by free, so the size and alignment
// arguments can be ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
