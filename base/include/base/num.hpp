#pragma once
// Numeric conventions used throughout: max/min ignore a NaN operand, a clamp
// keeps NaN, float-to-integer conversions saturate (NaN gives 0), and
// 64-bit arithmetic "mod 2^64" is plain unsigned wrap-around.
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace base {

// max/min that return the other operand when one is NaN.
inline double max_num(double a, double b) noexcept { return std::fmax(a, b); }
inline double min_num(double a, double b) noexcept { return std::fmin(a, b); }

// Clamp that passes NaN through unchanged.
inline double clamp_keep_nan(double x, double lo, double hi) noexcept {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

// Float to integer: truncates toward zero, saturates at the type's range, NaN is 0.
template <class I>
constexpr I saturating_cast(double x) noexcept {
  static_assert(std::is_integral_v<I>);
  if (x != x) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  // max() + 1 is a power of two and exact as a double.
  constexpr double hi_excl = static_cast<double>(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
  if (x <= lo) return std::numeric_limits<I>::min();
  if (x >= hi_excl) return std::numeric_limits<I>::max();
  return static_cast<I>(x);
}

// Multiplication modulo 2^64.
constexpr std::uint64_t wrapping_mul(std::uint64_t a, std::uint64_t b) noexcept { return a * b; }

}  // namespace base
