/*
 * Solves a dense linear system in place by Gaussian elimination with row pivoting, for k
 * right-hand sides at once. Both arrays are row-major, the right-hand sides with k values per row,
 * and the solutions replace them while the matrix is destroyed. The result is empty on success,
 * otherwise the column whose pivot was rejected, with both arrays left partly eliminated.
 */
#include "solver/dense_solve.hpp"

#include <cmath>
#include <utility>

#include "solver/internal_error.hpp"

namespace solver {

std::optional<std::size_t> dense_solve_columns(std::span<double> jm, std::span<double> rhs,
                                               std::size_t n, std::size_t k,
                                               PivotRule rule) noexcept {
  require(jm.size() >= n * n && rhs.size() >= n * k,
          "dense_solve: jm or the right-hand sides shorter than n");
  double* const a = jm.data();
  double* const b = rhs.data();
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
    // A NaN on the diagonal stays in largest, since comparisons with it are false, and passes the
    // floor test too; hence the separate check.
    if (largest < rule.floor || (rule.nan_fails && std::isnan(largest))) return i;
    if (t != i) {
      for (std::size_t c = 0; c < n; ++c) std::swap(a[n * i + c], a[n * t + c]);
      for (std::size_t j = 0; j < k; ++j) std::swap(b[k * i + j], b[k * t + j]);
    }
    const double* const pivot_row = a + n * i;
    for (std::size_t l = i + 1; l < n; ++l) {
      double* const row = a + n * l;
      const double q = row[i] / pivot_row[i];
      if (q == 0.0) continue;
      // Entries left of column i are not read again, so the update can start at i.
      for (std::size_t c = i; c < n; ++c) row[c] -= q * pivot_row[c];
      for (std::size_t j = 0; j < k; ++j) b[k * l + j] -= q * b[k * i + j];
    }
  }
  for (std::size_t j = 0; j < k; ++j) {
    // Back-substitution from the last row. For rows (0, 2 | 6) and (4, 1 | 5) the swap makes 4 the
    // pivot, giving 6 / 2 = 3, then (5 - 3) / 4 = 0.5.
    for (std::size_t i = n; i-- > 0;) {
      double s = b[k * i + j];
      for (std::size_t c = i + 1; c < n; ++c) s -= a[n * i + c] * b[k * c + j];
      b[k * i + j] = s / a[n * i + i];
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> dense_solve(std::span<double> jm, std::span<double> f,
                                       std::size_t n) noexcept {
  return dense_solve_columns(jm, f, n, 1, PivotRule{});
}

}  // namespace solver
