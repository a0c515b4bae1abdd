#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "solver/dense_solve.hpp"
#include "solver/fixed_lu.hpp"
#include "solver/lu_kernels.hpp"

namespace {

using solver::FixedLu;
using Vec = std::vector<double>;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Random sparse matrices with the given off-diagonal density.
//   Dominant: MNA-like, strictly diagonally dominant, so elimination in any
//     symmetric order is stable and the minimum-degree path is taken.
//   RowPermuted: a dominant matrix with its rows shuffled, so most diagonal
//     entries are zero and analyse must fall back to row pivoting.
enum class Family { Dominant, RowPermuted };

// A random pattern; numbers() fills it with new numbers each call, always
// strictly dominant on the unpermuted diagonal.
struct RandomSystem {
  std::size_t n;
  std::vector<char> off_diagonal;  // unpermuted pattern, row-major
  std::vector<std::size_t> perm;   // row r of the matrix is unpermuted row perm[r]
  Vec jm;                          // the sample

  Vec numbers(std::mt19937_64& rng) const {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Vec a(n * n, 0.0);
    for (std::size_t r = 0; r < n; ++r) {
      double* const row = &a[n * r];
      const std::size_t orig = perm[r];
      double row_sum = 0.0;
      for (std::size_t c = 0; c < n; ++c) {
        if (!off_diagonal[n * orig + c]) continue;
        row[c] = value(rng);
        row_sum += std::abs(row[c]);
      }
      row[orig] = (1.0 + row_sum) * (value(rng) < 0 ? -1.0 : 1.0) * (1.0 + 0.5 * std::abs(value(rng)));
    }
    return a;
  }
};

RandomSystem random_system(std::size_t n, double density, Family family, std::mt19937_64& rng) {
  std::bernoulli_distribution present(density);
  RandomSystem s{n, std::vector<char>(n * n, 0), std::vector<std::size_t>(n), {}};
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) s.off_diagonal[n * r + c] = c != r && present(rng);
  std::iota(s.perm.begin(), s.perm.end(), std::size_t{0});
  if (family == Family::RowPermuted) std::shuffle(s.perm.begin(), s.perm.end(), rng);
  s.jm = s.numbers(rng);
  return s;
}

// New numbers on the same pattern.
Vec renumber(const RandomSystem& s, std::mt19937_64& rng) { return s.numbers(rng); }

Vec random_rhs(std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> value(-10.0, 10.0);
  Vec f(n);
  for (double& v : f) v = value(rng);
  return f;
}

// FixedLu solution in natural order, or empty on singular.
Vec lu_solve(const FixedLu& lu, Vec jm, Vec f) {
  if (!lu.factor_solve(jm, f)) return {};
  Vec x(f.size());
  lu.gather(f, x);
  return x;
}

Vec dense_reference(Vec jm, Vec f) {
  EXPECT_FALSE(solver::dense_solve(jm, f, f.size()).has_value());
  return f;
}

double rel_diff(const Vec& x, const Vec& ref) {
  double num = 0.0, den = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    num = std::max(num, std::abs(x[i] - ref[i]));
    den = std::max(den, std::abs(ref[i]));
  }
  return den == 0.0 ? num : num / den;
}

// The residual ‖A·x − f‖∞ relative to ‖A‖∞·‖x‖∞ — independent of any solver.
double rel_residual(const Vec& a, const Vec& x, const Vec& f) {
  const std::size_t n = x.size();
  double res = 0.0, norm_a = 0.0, norm_x = 0.0;
  for (std::size_t r = 0; r < n; ++r) {
    double s = -f[r], row = 0.0;
    for (std::size_t c = 0; c < n; ++c) {
      s += a[n * r + c] * x[c];
      row += std::abs(a[n * r + c]);
    }
    res = std::max(res, std::abs(s));
    norm_a = std::max(norm_a, row);
    norm_x = std::max(norm_x, std::abs(x[r]));
  }
  return res / (norm_a * norm_x);
}

TEST(FixedLu, RandomSparseSystemsMatchDensePivotedSolve) {
  std::mt19937_64 rng(20240611);
  int fallbacks = 0;
  for (Family family : {Family::Dominant, Family::RowPermuted}) {
    for (std::size_t n : {1, 2, 3, 5, 8, 13, 21, 34, 47, 60}) {
      for (double density : {0.03, 0.1, 0.3, 1.0}) {
        SCOPED_TRACE(testing::Message() << "n " << n << " density " << density << " family "
                                        << static_cast<int>(family));
        const RandomSystem s = random_system(n, density, family, rng);
        const auto lu = FixedLu::analyse(s.jm, n);
        ASSERT_TRUE(lu.has_value());
        if (lu->row_order() != lu->col_order()) ++fallbacks;
        // the sample itself, then several new sets of numbers on its pattern
        for (int round = 0; round < 4; ++round) {
          const Vec jm = round == 0 ? s.jm : renumber(s, rng);
          const Vec f = random_rhs(n, rng);
          const Vec x = lu_solve(*lu, jm, f);
          ASSERT_EQ(x.size(), n);
          EXPECT_LT(rel_diff(x, dense_reference(jm, f)), 1e-10);
          // Without numeric pivoting (a dense row-permuted sample keeps non-zero
          // diagonals and so the symmetric order) only a dominant matrix bounds
          // the growth well enough for a backward-stable residual.
          if (family == Family::Dominant) {
            EXPECT_LT(rel_residual(jm, x, f), 1e-13);
          }
        }
      }
    }
  }
  // most row-permuted samples have zero diagonal entries and need the fallback
  EXPECT_GT(fallbacks, 20);
}

TEST(FixedLu, SolveFactoredIsBitwiseFactorSolveAndFactorsAgree) {
  std::mt19937_64 rng(7);
  for (Family family : {Family::Dominant, Family::RowPermuted}) {
    for (std::size_t n : {4, 17, 60}) {
      const RandomSystem s = random_system(n, 0.2, family, rng);
      const auto lu = FixedLu::analyse(s.jm, n);
      ASSERT_TRUE(lu.has_value());
      Vec factored = renumber(s, rng);
      Vec f1 = random_rhs(n, rng);
      const Vec jm_before = factored;
      ASSERT_TRUE(lu->factor_solve(factored, f1));

      const auto counts = lu->fill_count();
      auto factors = solver::LuFactors::with_capacity(counts.lower, counts.n, counts.upper);
      const auto* lower_storage = factors.lower_entries.data();
      const auto* upper_storage = factors.upper_entries.data();
      for (int round = 0; round < 3; ++round) {
        const Vec f2 = random_rhs(n, rng);
        Vec fresh_jm = jm_before, by_factor_solve = f2, by_solve_factored = f2, by_factors = f2;
        ASSERT_TRUE(lu->factor_solve(fresh_jm, by_factor_solve));
        lu->solve_factored(factored, by_solve_factored);
        EXPECT_EQ(0, std::memcmp(by_factor_solve.data(), by_solve_factored.data(), n * sizeof(double)));
        // the compact copy multiplies by reciprocal pivots: equal up to rounding
        lu->factors_into(factored, factors);
        factors.solve(by_factors);
        EXPECT_LT(rel_diff(by_factors, by_factor_solve), 1e-13);
        lu->factors(factored).solve(f1 = f2);
        EXPECT_EQ(f1, by_factors);
      }
      // refilling kept the reserved storage
      EXPECT_EQ(factors.lower_entries.data(), lower_storage);
      EXPECT_EQ(factors.upper_entries.data(), upper_storage);
      EXPECT_EQ(factors.upper_rows.size(), n);
    }
  }
}

TEST(FixedLu, EmptySystem) {
  const auto lu = FixedLu::analyse({}, 0);
  ASSERT_TRUE(lu.has_value());
  EXPECT_EQ(lu->floor(), inf);
  Vec none;
  EXPECT_TRUE(lu->factor_solve(none, none));
  lu->solve_factored(none, none);
  EXPECT_EQ(lu->fingerprint(), 0xcbf29ce484222325ULL * 0x100000001b3ULL);
  solver::LuFactors factors;
  factors.lower_entries.push_back({0, 0, 1.0});
  lu->factors_into(none, factors);
  EXPECT_TRUE(factors.lower_entries.empty() && factors.upper_rows.empty() &&
              factors.upper_entries.empty());
  EXPECT_TRUE(lu->pattern_positions().empty());
}

TEST(FixedLu, AntiDiagonalSolvesThroughRowPivoting) {
  const Vec sample = {0, 1, 1, 0};
  const auto lu = FixedLu::analyse(sample, 2);
  ASSERT_TRUE(lu.has_value());
  EXPECT_EQ(lu->row_order(), (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(lu->col_order(), (std::vector<std::size_t>{0, 1}));
  // x0 = 3, x1 = 2 from [[0,1],[1,0]]·x = (2, 3)
  EXPECT_EQ(lu_solve(*lu, sample, {2, 3}), (Vec{3, 2}));
  EXPECT_EQ(lu_solve(*lu, {0, 4, 2, 0}, {8, 6}), (Vec{3, 2}));
}

TEST(FixedLu, SingularSamples) {
  EXPECT_FALSE(FixedLu::analyse(Vec{0, 0, 0, 0}, 2).has_value());
  EXPECT_FALSE(FixedLu::analyse(Vec{1, 1, 1, 1}, 2).has_value());
  EXPECT_FALSE(FixedLu::analyse(Vec{1e-19}, 1).has_value());
  EXPECT_FALSE(FixedLu::from_order(Vec{0, 1, 1, 0}, 2, {1, 0}).has_value());
  EXPECT_FALSE(FixedLu::from_order(Vec{0, 1, 1, 0}, 2, {0, 1}).has_value());
}

TEST(FixedLuDeathTest, CallerMistakesStopWithAnInternalError) {
  // a size whose square wraps must not reach the analysis
  const std::size_t huge = std::size_t{1} << 32;
  EXPECT_DEATH((void)FixedLu::analyse({}, huge), "n\\*n does not fit 32-bit indices");
  EXPECT_DEATH((void)FixedLu::from_order({}, huge, {}), "n\\*n does not fit 32-bit indices");
  // a right-hand side shorter than the factorisation it is solved with
  const Vec sample = {4, 1, 0, 1, 4, 1, 0, 1, 4};
  const auto lu = FixedLu::analyse(sample, 3);
  ASSERT_TRUE(lu.has_value());
  Vec jm = sample, f = {1, 1, 1};
  ASSERT_TRUE(lu->factor_solve(jm, f));
  const solver::LuFactors factors = lu->factors(jm);
  Vec short_f = {1, 1};
  EXPECT_DEATH(factors.solve(short_f), "LuFactors::solve: f shorter than n");
}

TEST(FixedLu, DiagonalSample) {
  const Vec sample = {2, 0, 0, 0, 4, 0, 0, 0, 8};
  const auto lu = FixedLu::analyse(sample, 3);
  ASSERT_TRUE(lu.has_value());
  EXPECT_EQ(lu->row_order(), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_TRUE(lu->rows().empty() && lu->cks().empty() && lu->pks().empty());
  EXPECT_EQ(lu->floor(), 2e-6);
  EXPECT_EQ(lu_solve(*lu, sample, {1, 1, 1}), (Vec{0.5, 0.25, 0.125}));
}

TEST(FixedLu, PivotBelowFloorIsSingular) {
  const Vec sample = {1, 0.5, 0.5, 2};  // pivots 1 and 1.75: floor 1e-6
  const auto lu = FixedLu::analyse(sample, 2);
  ASSERT_TRUE(lu.has_value());
  EXPECT_EQ(lu->floor(), 1e-6);
  Vec f = {1, 1};
  Vec jm = {0.99e-6, 0.5, 0.5, 2};
  EXPECT_FALSE(lu->factor_solve(jm, f));
  // the second pivot shrinks to (0.25 + 0.99e-6) − 0.5·0.5/1, just under the floor
  jm = {1, 0.5, 0.5, 0.25 + 0.99e-6};
  f = {1, 1};
  EXPECT_FALSE(lu->factor_solve(jm, f));
  jm = {1, 0.5, 0.5, 0.25 + 1.01e-6};
  f = {1, 1};
  EXPECT_TRUE(lu->factor_solve(jm, f));
  // a NaN pivot passes the floor test
  jm = {nan, 0.5, 0.5, 2};
  f = {1, 1};
  EXPECT_TRUE(lu->factor_solve(jm, f));
  EXPECT_TRUE(std::isnan(f[0]));
}

TEST(FixedLu, ZeroSampleEntryStaysOutsideThePattern) {
  // (0,2) and (2,0) are zero in the sample, and a tridiagonal matrix
  // eliminated in order creates no fill there.
  const Vec sample = {4, 1, 0, 1, 4, 1, 0, 1, 4};
  const auto lu = FixedLu::analyse(sample, 3);
  ASSERT_TRUE(lu.has_value());
  const auto positions = lu->pattern_positions();
  EXPECT_EQ(std::count(positions.begin(), positions.end(), 2), 0);
  EXPECT_EQ(std::count(positions.begin(), positions.end(), 6), 0);
  Vec jm = sample;
  jm[2] = 1e6;  // a later value there is neither read nor cleared
  Vec f = {5, 6, 5};
  ASSERT_TRUE(lu->factor_solve(jm, f));
  Vec x(3);
  lu->gather(f, x);
  EXPECT_LT(rel_diff(x, {1, 1, 1}), 1e-15);
  EXPECT_EQ(jm[2], 1e6);
}

TEST(FixedLu, FillInIsInThePatternAndCounted) {
  // An arrow matrix whose dense row and column are eliminated first would
  // fill everything; minimum degree puts them last and creates no fill.
  const std::size_t n = 6;
  Vec sample(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    sample[n * i + i] = 10;
    sample[i] = sample[n * i] = 1;
  }
  sample[0] = 10;
  const auto lu = FixedLu::analyse(sample, n);
  ASSERT_TRUE(lu.has_value());
  EXPECT_NE(lu->row_order().front(), 0U);
  const auto counts = lu->fill_count();
  EXPECT_EQ(counts.lower, n - 1);
  EXPECT_EQ(counts.upper, n - 1);
  EXPECT_EQ(counts.n, n);

  // The natural order eliminates the hub first: every pair fills.
  std::vector<std::size_t> natural(n);
  std::iota(natural.begin(), natural.end(), std::size_t{0});
  const auto dense = FixedLu::from_order(sample, n, natural);
  ASSERT_TRUE(dense.has_value());
  EXPECT_EQ(dense->fill_count().lower, n * (n - 1) / 2);
  const auto positions = dense->pattern_positions();
  for (std::size_t r = 1; r < n; ++r)
    for (std::size_t c = 1; c < n; ++c)
      EXPECT_NE(std::find(positions.begin(), positions.end(), n * r + c), positions.end());
  Vec f(n, 1.0);
  Vec jm = sample;
  ASSERT_TRUE(dense->factor_solve(jm, f));
  EXPECT_LT(rel_residual(sample, f, Vec(n, 1.0)), 1e-15);
}

TEST(FixedLu, ZeroMultiplierSkipsItsRowUpdate) {
  // The sample couples row 1 to column 0; a later zero there must skip the
  // update, so that a NaN in the pivot row does not spread to row 1.
  const Vec sample = {2, 1, 1, 3};
  const auto lu = FixedLu::analyse(sample, 2);
  ASSERT_TRUE(lu.has_value());
  Vec jm = {2, nan, 0, 3};
  Vec f = {2, 3};
  ASSERT_TRUE(lu->factor_solve(jm, f));
  EXPECT_EQ(f[1], 1.0);
  EXPECT_TRUE(std::isnan(f[0]));
  // a NaN multiplier is not skipped
  jm = {2, 1, nan, 3};
  f = {2, 3};
  ASSERT_TRUE(lu->factor_solve(jm, f));
  EXPECT_TRUE(std::isnan(f[1]));
}

TEST(FixedLu, FingerprintNamesTheShape) {
  const Vec a = {4, 1, 0, 1, 4, 1, 0, 1, 4};
  const Vec b = {7, 2, 0, 3, 9, 5, 0, 1, 6};
  const Vec c = {4, 1, 1, 1, 4, 1, 1, 1, 4};
  EXPECT_EQ(FixedLu::analyse(a, 3)->fingerprint(), FixedLu::analyse(b, 3)->fingerprint());
  EXPECT_NE(FixedLu::analyse(a, 3)->fingerprint(), FixedLu::analyse(c, 3)->fingerprint());
}

// Marks f so that a test can see the kernel ran instead of the lists.
bool marker_kernel(std::span<double> jm, std::span<double> f, double floor) noexcept {
  (void)jm;
  f[0] = floor;
  return false;
}
bool other_kernel(std::span<double>, std::span<double>, double) noexcept { return true; }

TEST(KernelRegistry, BuildPicksUpARegisteredKernelWithoutWaiting) {
  // The registry is process-wide: a shape that no circuit of this binary
  // makes (7×7 tridiagonal with three one-way couplings).
  const std::size_t n = 7;
  Vec sample(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    sample[n * i + i] = 3;
    if (i + 1 < n) sample[n * i + i + 1] = sample[n * (i + 1) + i] = 1;
  }
  sample[n * 0 + 6] = sample[n * 2 + 5] = sample[n * 6 + 3] = 0.5;
  const auto plain = FixedLu::analyse(sample, n);
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->has_kernel());

  solver::register_kernel(plain->fingerprint(), marker_kernel);
  solver::register_kernel(plain->fingerprint(), other_kernel);  // the first one stays

  // built while another thread holds the lock: no kernel, no wait
  std::optional<FixedLu> while_busy;
  {
    auto lock = solver::KernelRegistry::global().hold();
    std::thread t([&] { while_busy = FixedLu::analyse(sample, n); });
    t.join();
  }
  ASSERT_TRUE(while_busy.has_value());
  EXPECT_FALSE(while_busy->has_kernel());

  const auto with_kernel = FixedLu::analyse(sample, n);
  ASSERT_TRUE(with_kernel.has_value());
  EXPECT_TRUE(with_kernel->has_kernel());
  Vec jm = sample, f(n, 1.0);
  EXPECT_FALSE(with_kernel->factor_solve(jm, f));
  EXPECT_EQ(f[0], with_kernel->floor());
}

TEST(DenseSolve, PivotsRowsAndReportsTheSingularColumn) {
  Vec jm = {0, 1, 1, 0}, f = {2, 3};
  EXPECT_FALSE(solver::dense_solve(jm, f, 2).has_value());
  EXPECT_EQ(f, (Vec{3, 2}));
  jm = {0, 0, 0, 0};
  f = {1, 1};
  EXPECT_EQ(solver::dense_solve(jm, f, 2), std::optional<std::size_t>(0));
  jm = {1, 2, 2, 4};  // rank one: the second column has no pivot left
  f = {1, 1};
  EXPECT_EQ(solver::dense_solve(jm, f, 2), std::optional<std::size_t>(1));
  Vec none;
  EXPECT_FALSE(solver::dense_solve(none, none, 0).has_value());
}

TEST(DenseSolve, RandomSystemsHaveSmallResiduals) {
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (std::size_t n : {1, 7, 30, 60}) {
    Vec a(n * n);
    for (double& v : a) v = value(rng);
    const Vec f = random_rhs(n, rng);
    const Vec x = dense_reference(a, f);
    EXPECT_LT(rel_residual(a, x, f), 1e-13) << n;
  }
}

}  // namespace
