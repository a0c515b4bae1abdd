#pragma once
// Dense Gaussian elimination with row pivoting: the fallback of the Newton
// solvers when no fixed-pattern factorisation is bound or its pivot fails.
#include <cstddef>
#include <optional>
#include <span>

namespace solver {

// Solves the n×n row-major jm·x = f in place (x ends in f; jm is destroyed).
// Returns the 0-based column whose largest pivot candidate is below 1e-18, or
// none when solved. jm: at least n², f: at least n. Allocates nothing.
[[nodiscard]] std::optional<std::size_t> dense_solve(std::span<double> jm, std::span<double> f,
                                                     std::size_t n) noexcept;

}  // namespace solver
