#pragma once
// Global operator new/delete replacements that count allocations made while a
// guard is alive on any thread.
#include <cstddef>

namespace alloc_guard {

// Allocations counted so far (only while a Guard is alive).
std::size_t count() noexcept;

// Counts allocations from construction to destruction.
class Guard {
 public:
  Guard() noexcept;
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  // Allocations since this guard was made.
  std::size_t allocations() const noexcept;

 private:
  std::size_t start_;
};

}  // namespace alloc_guard
