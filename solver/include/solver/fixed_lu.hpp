#pragma once
// Fixed-pattern sparse LU for Jacobians whose sparsity never changes.
//
// The structure (elimination orders, fill-in, index lists) is found once from
// a sample Jacobian; every later factorisation of the same shape replays the
// lists in place: no search, no pivot choice, no allocation. A position that
// is exactly zero in the sample lies outside the pattern for good: later
// values there are neither read nor cleared by the factorisation.
//
// Matrices are dense row-major: entry (r, c) of an n×n `jm` at n·r + c.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "solver/lu_kernels.hpp"

namespace solver {

// One elimination position p (r = row_order[p], c = col_order[p]).
struct LuPivot {
  std::uint32_t diag;   // n·r + c, the pivot in jm
  std::uint32_t pi;     // r, the slot of f of the pivot row
  std::uint32_t pin;    // n·r, start of the pivot row in jm
  std::uint32_t r_lo;   // [r_lo, r_hi): this pivot's records in rows()
  std::uint32_t r_hi;
  std::uint32_t ck_lo;  // [ck_lo, ck_hi): this pivot's values in cks() and pks()
  std::uint32_t ck_hi;
};

// One row update of a pivot: target position k.
struct LuRowUpdate {
  std::uint32_t pj;   // row_order[k]: target row and its slot of f
  std::uint32_t mi;   // n·row_order[k] + col_order[p]: multiplier numerator
  std::uint32_t pjn;  // n·row_order[k]: start of the target row in jm
};

struct LuFillCount {
  std::size_t lower;  // entries of all lower lists
  std::size_t n;      // pivots
  std::size_t upper;  // entries of all upper lists
};

// A compact copy of a finished factorisation, for further right-hand sides.
struct LuFactors {
  struct LowerEntry {
    std::uint32_t row;
    std::uint32_t src;
    double m;
  };
  struct UpperRow {
    std::uint32_t row;
    std::uint32_t lo;  // [lo, hi) in upper_entries
    std::uint32_t hi;
    double inv_pivot;
  };
  struct UpperEntry {
    std::uint32_t idx;
    double value;
  };

  std::vector<LowerEntry> lower_entries;  // multipliers, in elimination order
  std::vector<UpperRow> upper_rows;       // one per pivot, last position first
  std::vector<UpperEntry> upper_entries;  // the pivot rows' entries

  // Empty, with room for the three counts of FixedLu::fill_count.
  static LuFactors with_capacity(std::size_t lower, std::size_t rows, std::size_t upper);

  // Solves in place: f ends as FixedLu::factor_solve leaves it (up to the
  // rounding of the stored reciprocal pivots).
  void solve(std::span<double> f) const noexcept;
};

class FixedLu {
 public:
  // Minimum-degree order on the symmetrised pattern; when a pivot of that
  // order fails, partial pivoting over rows with columns in natural order.
  // None: the sample is singular (a pivot below 1e-18 either way).
  static std::optional<FixedLu> analyse(std::span<const double> jm, std::size_t n);

  // The same order for rows and columns. None: a pivot below 1e-18.
  static std::optional<FixedLu> from_order(std::span<const double> jm, std::size_t n,
                                           std::vector<std::size_t> order);
  // Separate row and column orders (both permutations of 0..n-1).
  static std::optional<FixedLu> from_orders(std::span<const double> jm, std::size_t n,
                                            std::vector<std::size_t> row_order,
                                            std::vector<std::size_t> col_order);

  // Factors jm in place and solves J·x = f, leaving x[col_order[j]] in
  // f[row_order[j]] (see gather). False: a pivot below floor(); jm and f are
  // then partly updated. jm: at least n², f: at least n.
  [[nodiscard]] bool factor_solve(std::span<double> jm, std::span<double> f) const noexcept;

  // Another right-hand side with jm as a successful factor_solve left it.
  void solve_factored(std::span<const double> jm, std::span<double> f) const noexcept;

  LuFactors factors(std::span<const double> jm) const;
  // Refills `out`, keeping its storage.
  void factors_into(std::span<const double> jm, LuFactors& out) const;

  // Every jm position the factorisation reads as a multiplier numerator or
  // writes (repeats kept, unsorted).
  std::vector<std::size_t> pattern_positions() const;
  LuFillCount fill_count() const noexcept;
  // FNV-1a over whole values of n and the index lists; names a shape.
  std::uint64_t fingerprint() const noexcept;

  // Solution in natural order from an f left by a solve: x[col_order[i]] = f[row_order[i]].
  void gather(std::span<const double> f, std::span<double> x) const noexcept;

  std::size_t n() const noexcept { return n_; }
  // 1e-6 × the smallest pivot magnitude of the sample; +inf when n = 0.
  double floor() const noexcept { return floor_; }
  bool has_kernel() const noexcept { return kernel_ != nullptr; }

  const std::vector<std::size_t>& row_order() const noexcept { return row_order_; }
  const std::vector<std::size_t>& col_order() const noexcept { return col_order_; }
  // lower()[j]: later positions whose row has a structural entry in the column of j.
  const std::vector<std::vector<std::size_t>>& lower() const noexcept { return lower_; }
  // upper()[j]: later positions whose column has a structural entry in the row of j.
  const std::vector<std::vector<std::size_t>>& upper() const noexcept { return upper_; }
  const std::vector<LuPivot>& piv() const noexcept { return piv_; }
  const std::vector<LuRowUpdate>& rows() const noexcept { return rows_; }
  const std::vector<std::uint32_t>& cks() const noexcept { return cks_; }
  const std::vector<std::uint32_t>& pks() const noexcept { return pks_; }

 private:
  FixedLu() = default;
  void check_lengths(std::size_t jm_len, std::size_t f_len) const noexcept;

  std::vector<std::size_t> col_order_;
  std::vector<std::size_t> row_order_;
  std::vector<std::vector<std::size_t>> lower_;
  std::vector<std::vector<std::size_t>> upper_;
  std::vector<LuPivot> piv_;
  std::vector<LuRowUpdate> rows_;
  std::vector<std::uint32_t> cks_;
  std::vector<std::uint32_t> pks_;
  std::size_t n_ = 0;
  double floor_ = 0.0;
  LuKernel kernel_ = nullptr;
};

}  // namespace solver
