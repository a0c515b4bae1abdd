#include "solver/dense_solve.hpp"

#include <cmath>
#include <utility>

#include "solver/internal_error.hpp"

namespace solver {

std::optional<std::size_t> dense_solve(std::span<double> jm, std::span<double> f,
                                       std::size_t n) noexcept {
  require(jm.size() >= n * n && f.size() >= n, "dense_solve: jm or f shorter than n");
  double* const a = jm.data();
  double* const b = f.data();
  for (std::size_t i = 0; i < n; ++i) {
    // pivot: the first row of largest magnitude
    std::size_t t = i;
    double largest = std::abs(a[n * i + i]);
    for (std::size_t l = i + 1; l < n; ++l) {
      const double m = std::abs(a[n * l + i]);
      if (m > largest) {
        largest = m;
        t = l;
      }
    }
    if (largest < 1e-18) return i;
    if (t != i) {
      for (std::size_t c = 0; c < n; ++c) std::swap(a[n * i + c], a[n * t + c]);
      std::swap(b[i], b[t]);
    }
    const double* const pivot_row = a + n * i;
    for (std::size_t l = i + 1; l < n; ++l) {
      double* const row = a + n * l;
      const double q = row[i] / pivot_row[i];
      if (q == 0.0) continue;
      for (std::size_t c = i; c < n; ++c) row[c] -= q * pivot_row[c];
      b[l] -= q * b[i];
    }
  }
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t c = i + 1; c < n; ++c) s -= a[n * i + c] * b[c];
    b[i] = s / a[n * i + i];
  }
  return std::nullopt;
}

}  // namespace solver
