/*
 * Solves many linear systems that share one nonzero pattern, doing the costly planning once. The
 * analysis chooses row and column orders from a sample matrix, tries them out, works out the fill
 * and flattens the elimination into index lists. factor_solve then replays those lists on a matrix
 * in place, and solve_factored or factors_into can reuse what it left there for more right-hand
 * sides. A solution stays in the slots of the pivot rows until gather moves it to the order of the
 * unknowns. If a kernel is registered for the same structure, factor_solve calls it instead of the
 * generic loops.
 */
#include "solver/fixed_lu.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "base/fnv.hpp"
#include "base/num.hpp"
#include "solver/internal_error.hpp"

namespace solver {
namespace {

// Pivots smaller than this make a sample singular.
constexpr double kSamplePivotMin = 1e-18;
// The per-factorisation floor is this fraction of the smallest sample pivot.
constexpr double kFloorFraction = 1e-6;

std::vector<std::size_t> identity_order(std::size_t n) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  return order;
}

// With the right length, no value out of range and no repeat, each index must occur once. The
// range test runs first, so seen is not read out of bounds.
bool is_permutation_of_n(const std::vector<std::size_t>& order, std::size_t n) {
  if (order.size() != n) return false;
  std::vector<char> seen(n, 0);
  for (std::size_t v : order) {
    if (v >= n || seen[v]) return false;
    seen[v] = 1;
  }
  return true;
}

// Minimum degree on the symmetrised off-diagonal pattern (a NaN counts as an
// entry); ties go to the lowest index. The eliminated index's neighbours
// become a clique.
std::vector<std::size_t> minimum_degree_order(std::span<const double> jm, std::size_t n) {
  std::vector<char> adj(n * n, 0);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t k = 0; k < n; ++k)
      if (j != k && (jm[n * j + k] != 0.0 || jm[n * k + j] != 0.0)) adj[n * j + k] = 1;

  std::vector<char> done(n, 0);
  std::vector<std::size_t> order;
  order.reserve(n);
  std::vector<std::size_t> clique;
  // Take index 0 linked to 1, 2 and 3. The leaves have degree 1, so 1 and 2 go first, then 0 wins
  // the tie with 3, and no new links arise. Starting with 0 would have linked all three leaves to
  // each other.
  for (std::size_t round = 0; round < n; ++round) {
    // n is only a placeholder: an index is still open in each round, and its degree is below the
    // starting maximum.
    std::size_t best = n;
    std::size_t best_degree = std::numeric_limits<std::size_t>::max();
    for (std::size_t k = 0; k < n; ++k) {
      if (done[k]) continue;
      std::size_t degree = 0;
      for (std::size_t l = 0; l < n; ++l) degree += (!done[l] && adj[n * k + l]) ? 1 : 0;
      if (degree < best_degree) {
        best = k;
        best_degree = degree;
      }
    }
    done[best] = 1;
    order.push_back(best);
    clique.clear();
    for (std::size_t l = 0; l < n; ++l)
      if (!done[l] && adj[n * best + l]) clique.push_back(l);
    for (std::size_t a : clique)
      for (std::size_t b : clique)
        if (a != b) adj[n * a + b] = 1;
  }
  return order;
}

// Gaussian elimination with partial pivoting over rows, columns in natural
// order: the row of each column's pivot, or none when a column has no pivot of
// at least 1e-18 (a NaN never wins the search).
std::optional<std::vector<std::size_t>> partial_pivot_rows(std::span<const double> jm,
                                                           std::size_t n) {
  // Works on a copy, and rows are exchanged through c alone, so c[i] ends up as the original row
  // that serves column i.
  std::vector<double> a(jm.begin(), jm.begin() + static_cast<std::ptrdiff_t>(n * n));
  std::vector<std::size_t> c = identity_order(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t pick = i;
    double largest = -1.0;
    for (std::size_t l = i; l < n; ++l) {
      const double m = std::abs(a[n * c[l] + i]);
      if (m > largest) {
        largest = m;
        pick = l;
      }
    }
    // In a column with nothing but NaN left, largest is still -1, so this also ends the search
    // there.
    if (largest < kSamplePivotMin) return std::nullopt;
    std::swap(c[i], c[pick]);
    const double* const pivot_row = &a[n * c[i]];
    for (std::size_t l = i + 1; l < n; ++l) {
      double* const row = &a[n * c[l]];
      const double q = row[i] / pivot_row[i];
      if (q == 0.0) continue;
      for (std::size_t col = i; col < n; ++col) row[col] -= q * pivot_row[col];
    }
  }
  return c;
}

// x[pi] = (f[pi] − Σ U·x) / pivot, last pivot first. Shared by both solves.
void back_substitute(const std::vector<LuPivot>& piv, const std::uint32_t* cks,
                     const std::uint32_t* pks, const double* jm, double* f) noexcept {
  // The unknown of a pivot's column is kept in f at the pivot's row. Hence cks picks the
  // coefficient in the matrix row while pks picks the slot of the unknown already solved. Going
  // from last to first guarantees that each such slot is final.
  for (std::size_t p = piv.size(); p-- > 0;) {
    const LuPivot& pv = piv[p];
    const double* const row = jm + pv.pin;
    double s = f[pv.pi];
    for (std::uint32_t i = pv.ck_lo; i < pv.ck_hi; ++i) s -= row[cks[i]] * f[pks[i]];
    f[pv.pi] = s / jm[pv.diag];
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// LuFactors

LuFactors LuFactors::with_capacity(std::size_t lower, std::size_t rows, std::size_t upper) {
  LuFactors out;
  out.lower_entries.reserve(lower);
  out.upper_rows.reserve(rows);
  out.upper_entries.reserve(upper);
  return out;
}

// Works in place and needs the entry order that factors_into produces: lower entries by ascending
// pivot, so that b[e.src] is final when used, and upper rows by descending pivot. As with
// FixedLu's own solves, the result is in pivot-row slots and needs gather where the row and column
// orders differ.
void LuFactors::solve(std::span<double> f) const noexcept {
  // every index is below the number of pivots, one upper row each
  require(f.size() >= upper_rows.size(), "LuFactors::solve: f shorter than n");
  double* const b = f.data();
  for (const LowerEntry& e : lower_entries) b[e.row] -= e.m * b[e.src];
  for (const UpperRow& r : upper_rows) {
    double s = b[r.row];
    for (std::uint32_t i = r.lo; i < r.hi; ++i) s -= upper_entries[i].value * b[upper_entries[i].idx];
    b[r.row] = r.inv_pivot * s;
  }
}

// ---------------------------------------------------------------------------
// Analysis

std::optional<FixedLu> FixedLu::analyse(std::span<const double> jm, std::size_t n) {
  // before n*n is formed: it must not wrap, and the lists index in 32 bits
  require(n <= 0xffff, "FixedLu: n*n does not fit 32-bit indices");
  require(jm.size() >= n * n, "FixedLu::analyse: jm shorter than n*n");
  if (auto lu = from_order(jm, n, minimum_degree_order(jm, n))) return lu;
  // The symmetric order failed at a pivot: pivot over rows instead. Using the
  // found rows for the columns too would bring the zero diagonal back.
  auto rows = partial_pivot_rows(jm, n);
  // For the matrix 0 1 / 1 0 the symmetric order meets a zero pivot at once. The row search takes
  // row 1 for column 0 and row 0 for column 1, and both pivots are 1.
  if (!rows) return std::nullopt;
  return from_orders(jm, n, std::move(*rows), identity_order(n));
}

std::optional<FixedLu> FixedLu::from_order(std::span<const double> jm, std::size_t n,
                                           std::vector<std::size_t> order) {
  // Copied before the call, because arguments are evaluated in no fixed order and a copy made
  // inside it could read a vector already moved from.
  std::vector<std::size_t> cols = order;
  return from_orders(jm, n, std::move(order), std::move(cols));
}

// Step p eliminates column col_order[p] with row row_order[p]. The result is empty if the sample
// has too small a pivot in these orders; orders that are not permutations are a caller's error and
// go to require.
std::optional<FixedLu> FixedLu::from_orders(std::span<const double> jm, std::size_t n,
                                            std::vector<std::size_t> row_order,
                                            std::vector<std::size_t> col_order) {
  require(n <= 0xffff, "FixedLu: n*n does not fit 32-bit indices");
  require(jm.size() >= n * n, "FixedLu::from_orders: jm shorter than n*n");
  require(is_permutation_of_n(row_order, n) && is_permutation_of_n(col_order, n),
            "FixedLu::from_orders: orders are not permutations of 0..n-1");
  const auto& ro = row_order;
  const auto& co = col_order;

  // Trial elimination in the given orders: every pivot must reach 1e-18 (a
  // NaN pivot passes); the smallest one sets the floor.
  double smallest = std::numeric_limits<double>::infinity();
  {
    std::vector<double> a(jm.begin(), jm.begin() + static_cast<std::ptrdiff_t>(n * n));
    for (std::size_t j = 0; j < n; ++j) {
      const double* const pivot_row = &a[n * ro[j]];
      const double pivot = pivot_row[co[j]];
      if (std::abs(pivot) < kSamplePivotMin) return std::nullopt;
      smallest = base::min_num(smallest, std::abs(pivot));
      for (std::size_t k = j + 1; k < n; ++k) {
        double* const row = &a[n * ro[k]];
        const double q = row[co[j]] / pivot;
        if (q == 0.0) continue;
        for (std::size_t l = j; l < n; ++l) row[co[l]] -= q * pivot_row[co[l]];
      }
    }
  }

  FixedLu lu;
  lu.n_ = n;
  // A smallest sample pivot of 1e-3 gives a floor of 1e-9, so later matrices may have far smaller
  // pivots than the sample before factor_solve gives up.
  lu.floor_ = n == 0 ? std::numeric_limits<double>::infinity() : kFloorFraction * smallest;

  // Symbolic elimination on bit rows in elimination coordinates: bit m of
  // bits[l] is the entry (row_order[l], col_order[m]) of the sample, plus fill.
  const std::size_t words = (n + 63) / 64;
  std::vector<std::uint64_t> bits(n * words, 0);
  // With n = 70 each row takes two words, and column 69 is bit 5 of the second.
  auto bit = [&](std::size_t l, std::size_t m) {
    return (bits[l * words + m / 64] >> (m % 64)) & 1U;
  };
  // The pattern comes from the sample alone. A position that is zero there and not reached by fill
  // is ignored by the replay, so the sample must be nonzero wherever a later matrix can be.
  // Diagonal positions are set regardless, since each one is a pivot.
  for (std::size_t l = 0; l < n; ++l) {
    for (std::size_t m = 0; m < n; ++m)
      if (m == l || jm[n * ro[l] + co[m]] != 0.0) bits[l * words + m / 64] |= std::uint64_t{1} << (m % 64);
  }
  lu.lower_.resize(n);
  lu.upper_.resize(n);
  std::vector<std::uint64_t> snapshot(words);
  for (std::size_t p = 0; p < n; ++p) {
    std::copy_n(&bits[p * words], words, snapshot.begin());
    for (std::size_t j = p + 1; j < n; ++j)
      if ((snapshot[j / 64] >> (j % 64)) & 1U) lu.upper_[p].push_back(j);
    for (std::size_t k = p + 1; k < n; ++k) {
      if (!bit(k, p)) continue;
      lu.lower_[p].push_back(k);
      // Subtracting a multiple of row p can fill each column that row p has, so row k takes the
      // union. This may also set bits at or before p, which does no harm: later steps look only at
      // columns from their own pivot on.
      for (std::size_t w = 0; w < words; ++w) bits[k * words + w] |= snapshot[w];
    }
  }

  // Index lists, pivot after pivot.
  auto u32 = [](std::size_t v) { return static_cast<std::uint32_t>(v); };
  lu.piv_.reserve(n);
  for (std::size_t p = 0; p < n; ++p) {
    // Positions are flat, row by row. With n = 4, a pivot in row 2 and column 1 has diag = 9 and
    // pin = 8; a row 3 below it has mi = 13 for the entry to eliminate and pjn = 12 for its start.
    const std::size_t r = ro[p];
    const std::size_t c = co[p];
    const std::size_t r_lo = lu.rows_.size();
    for (std::size_t k : lu.lower_[p])
      lu.rows_.push_back({u32(ro[k]), u32(n * ro[k] + c), u32(n * ro[k])});
    const std::size_t ck_lo = lu.cks_.size();
    // Two parallel lists: cks has the column to read in a matrix row, pks the slot of f where that
    // column's unknown is solved. They differ only when the row and column orders do.
    for (std::size_t u : lu.upper_[p]) {
      lu.cks_.push_back(u32(co[u]));
      lu.pks_.push_back(u32(ro[u]));
    }
    lu.piv_.push_back({u32(n * r + c), u32(r), u32(n * r), u32(r_lo), u32(lu.rows_.size()),
                       u32(ck_lo), u32(lu.cks_.size())});
  }

  // Invariants the replay relies on without further checks.
  const std::size_t nn = n * n;
  for (const LuPivot& pv : lu.piv_)
    require(pv.diag < nn && pv.pin < nn && pv.pi < n, "FixedLu: pivot record out of range");
  for (const LuRowUpdate& ru : lu.rows_)
    require(ru.pj < n && ru.mi < nn && ru.pjn < nn, "FixedLu: row record out of range");
  for (std::size_t i = 0; i < lu.cks_.size(); ++i)
    require(lu.cks_[i] < n && lu.pks_[i] < n, "FixedLu: column record out of range");

  lu.row_order_ = std::move(row_order);
  lu.col_order_ = std::move(col_order);
  // Has to follow the building of the index lists, since the fingerprint is computed from them.
  lu.kernel_ = KernelRegistry::global().try_find([&lu] { return lu.fingerprint(); });
  return lu;
}

// ---------------------------------------------------------------------------
// Factorisation and solves

void FixedLu::check_lengths(std::size_t jm_len, std::size_t f_len) const noexcept {
  require(jm_len >= n_ * n_, "FixedLu: jm shorter than n*n");
  require(f_len >= n_, "FixedLu: f shorter than n");
}

// Overwrites jm with the factors and f with the solution. On false, both may already be partly
// changed, so the caller has to fill them again before another try.
bool FixedLu::factor_solve(std::span<double> jm, std::span<double> f) const noexcept {
  if (kernel_ != nullptr) return kernel_(jm, f, floor_);
  check_lengths(jm.size(), f.size());
  double* const a = jm.data();
  double* const b = f.data();
  const LuRowUpdate* const rows = rows_.data();
  const std::uint32_t* const cks = cks_.data();

  // forward: eliminate below each pivot; the multiplier stays unscaled in jm[mi]
  for (const LuPivot& pv : piv_) {
    const double d = a[pv.diag];
    if (std::abs(d) < floor_) return false;  // a NaN pivot passes
    const double* const pivot_row = a + pv.pin;
    for (std::uint32_t r = pv.r_lo; r < pv.r_hi; ++r) {
      const LuRowUpdate& ru = rows[r];
      // For the matrix 2 1 / 4 5 and f = 3, 9, q is 4 / 2 = 2. The entry 5 becomes 3 and f[1]
      // becomes 3, then back substitution gives 1 and 1. The 4 itself stays in place, because the
      // updates touch only columns after the pivot.
      const double q = a[ru.mi] / d;
      if (q == 0.0) continue;
      double* const target = a + ru.pjn;
      for (std::uint32_t i = pv.ck_lo; i < pv.ck_hi; ++i) target[cks[i]] -= q * pivot_row[cks[i]];
      b[ru.pj] -= q * b[pv.pi];
    }
  }
  back_substitute(piv_, cks, pks_.data(), a, b);
  return true;
}

// Expects jm as a successful factor_solve of this object left it, and a fresh right-hand side in
// f. The pivots are not tested against the floor again.
void FixedLu::solve_factored(std::span<const double> jm, std::span<double> f) const noexcept {
  check_lengths(jm.size(), f.size());
  const double* const a = jm.data();
  double* const b = f.data();
  for (const LuPivot& pv : piv_) {
    if (pv.r_lo == pv.r_hi) continue;
    const double d = a[pv.diag];
    const double v = b[pv.pi];
    for (std::uint32_t r = pv.r_lo; r < pv.r_hi; ++r) {
      const LuRowUpdate& ru = rows_[r];
      // Divides again because jm holds the unscaled entry; leaving out the division would give a
      // wrong multiplier.
      const double q = a[ru.mi] / d;
      if (q != 0.0) b[ru.pj] -= q * v;
    }
  }
  back_substitute(piv_, cks_.data(), pks_.data(), a, b);
}

void FixedLu::gather(std::span<const double> f, std::span<double> x) const noexcept {
  require(f.size() >= n_ && x.size() >= n_, "FixedLu::gather: vector shorter than n");
  // With rows 1, 0 and columns 0, 1 this sets x[0] = f[1] and x[1] = f[0]. The two spans must
  // therefore not overlap when the orders differ, or f[0] would be overwritten before it is read.
  for (std::size_t i = 0; i < n_; ++i) x[col_order_[i]] = f[row_order_[i]];
}

LuFactors FixedLu::factors(std::span<const double> jm) const {
  LuFactors out;
  out.upper_rows.reserve(n_);
  factors_into(jm, out);
  return out;
}

// Reads a matrix already factored in place and packs it for LuFactors::solve, dropping entries
// that are exactly zero. Clearing keeps the vectors' capacity, so refilling the same object seldom
// allocates.
void FixedLu::factors_into(std::span<const double> jm, LuFactors& out) const {
  require(jm.size() >= n_ * n_, "FixedLu::factors_into: jm shorter than n*n");
  out.lower_entries.clear();
  out.upper_rows.clear();
  out.upper_entries.clear();
  for (const LuPivot& pv : piv_) {
    const double d = jm[pv.diag];
    for (std::uint32_t r = pv.r_lo; r < pv.r_hi; ++r) {
      const double m = jm[rows_[r].mi] / d;
      if (m != 0.0) out.lower_entries.push_back({rows_[r].pj, pv.pi, m});
    }
  }
  // Stored from the last pivot to the first, because LuFactors::solve walks the rows forwards and
  // needs the later unknowns first.
  for (std::size_t p = piv_.size(); p-- > 0;) {
    const LuPivot& pv = piv_[p];
    const auto lo = static_cast<std::uint32_t>(out.upper_entries.size());
    for (std::uint32_t i = pv.ck_lo; i < pv.ck_hi; ++i) {
      const double v = jm[pv.pin + cks_[i]];
      if (v != 0.0) out.upper_entries.push_back({pks_[i], v});
    }
    // The reciprocal saves a division per solve, but rounding can make the last digits differ from
    // solve_factored, which divides.
    out.upper_rows.push_back(
        {pv.pi, lo, static_cast<std::uint32_t>(out.upper_entries.size()), 1.0 / jm[pv.diag]});
  }
}

// ---------------------------------------------------------------------------
// Structure queries

std::vector<std::size_t> FixedLu::pattern_positions() const {
  // Lists the positions the elimination reads as multipliers or updates, not the whole pattern: a
  // full 2 by 2 matrix in natural order gives 2 and 3. Repeats are kept, so in a full 3 by 3
  // matrix position 8 occurs twice.
  std::vector<std::size_t> out;
  for (std::size_t j = 0; j < n_; ++j) {
    for (std::size_t k : lower_[j]) {
      const std::size_t row = n_ * row_order_[k];
      out.push_back(row + col_order_[j]);
      for (std::size_t u : upper_[j]) out.push_back(row + col_order_[u]);
    }
  }
  return out;
}

// Counts multipliers, pivots and upper entries, zeros at run time included; a full 3 by 3 matrix
// gives 3, 3 and 3.
LuFillCount FixedLu::fill_count() const noexcept { return {rows_.size(), n_, cks_.size()}; }

// Hashes the structure only, not matrix values or the floor, which a kernel receives as an
// argument. The order of the mix calls is part of the result: changing it alters the fingerprints,
// and kernels registered under the old ones would no longer be found.
std::uint64_t FixedLu::fingerprint() const noexcept {
  std::uint64_t h = base::kFnvOffset;
  auto mix = [&h](std::uint64_t v) { h = base::wrapping_mul(h ^ v, base::kFnvPrime); };
  mix(n_);
  for (const LuPivot& pv : piv_) {
    for (std::uint32_t v : {pv.diag, pv.pi, pv.pin, pv.r_lo, pv.r_hi, pv.ck_lo, pv.ck_hi}) mix(v);
  }
  for (const LuRowUpdate& ru : rows_) {
    mix(ru.pj);
    mix(ru.mi);
    mix(ru.pjn);
  }
  for (std::uint32_t v : cks_) mix(v);
  for (std::uint32_t v : pks_) mix(v);
  return h;
}

}  // namespace solver
