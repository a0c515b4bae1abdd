#pragma once
// Flush-to-zero and denormals-are-zero for the lifetime of the object: subnormal
// results become 0 and subnormal inputs count as 0, so decaying filter states
// cost no microcode assists. The previous mode comes back on destruction.
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace framework {

class ScopedFlushToZero {
 public:
#if defined(__SSE__)
  static constexpr unsigned kFlushToZero = 0x8000;      // MXCSR bit 15
  static constexpr unsigned kDenormalsAreZero = 0x0040; // MXCSR bit 6
  ScopedFlushToZero() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
  ~ScopedFlushToZero() { _mm_setcsr(saved_); }
#else
  ScopedFlushToZero() noexcept = default;
#endif
  ScopedFlushToZero(const ScopedFlushToZero&) = delete;
  ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

 private:
#if defined(__SSE__)
  unsigned saved_;
#endif
};

}  // namespace framework
