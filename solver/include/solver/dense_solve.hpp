#pragma once
// Dense Gaussian elimination with row pivoting: the fallback of the Newton
// solvers when no fixed-pattern factorisation is bound or its pivot fails,
// and the elimination of a block's linear sub-network (several right-hand
// sides at once).
#include <cstddef>
#include <optional>
#include <span>

namespace solver {

// When a pivot candidate fails: below `floor`, and also NaN when `nan_fails`.
struct PivotRule {
  double floor = 1e-18;
  bool nan_fails = false;
};

// Solves the n×n row-major jm·X = B in place for k right-hand sides: B is
// n×k row-major (column j of X ends in column j of B); jm is destroyed.
// Returns the 0-based column whose largest pivot candidate fails `rule`, or
// none when solved. Allocates nothing.
[[nodiscard]] std::optional<std::size_t> dense_solve_columns(std::span<double> jm,
                                                             std::span<double> rhs, std::size_t n,
                                                             std::size_t k,
                                                             PivotRule rule) noexcept;

// One right-hand side: jm·x = f, x ends in f; a pivot below 1e-18 fails.
// jm: at least n², f: at least n.
[[nodiscard]] std::optional<std::size_t> dense_solve(std::span<double> jm, std::span<double> f,
                                                     std::size_t n) noexcept;

}  // namespace solver
