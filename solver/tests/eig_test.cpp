/*
 * Checks eig_qr and eig_vectors in two ways. The large test reads eigenvalues and tolerances from
 * a text file, rebuilds each matrix from its family, size and seed, and proves by hash that it is
 * the same matrix before solving it. The computed eigenvalues are then matched as a multiset,
 * because no order is assumed, and the eigenvectors are judged by their residual. The generators
 * share one Rng per case, so the number and order of draws decide the matrix and must not change.
 * The remaining tests use small matrices whose results are known by hand, plus failing and too
 * short input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "base/fnv.hpp"
#include "solver/eig.hpp"

namespace {

using solver::eig_qr;
using solver::eig_vectors;
using Matrix = std::vector<double>;  // row-major n×n
using Cplx = std::complex<double>;

// 2^-52, the gap between 1.0 and the next double. The residual bounds below are multiples of it.
constexpr double kEps = 0x1p-52;

// The squares are summed without scaling, so an entry beyond about 1e154 would overflow the sum to
// infinity.
double frobenius(const Matrix& a) {
  double s = 0.0;
  for (double x : a) s += x * x;
  return std::sqrt(s);
}

// Largest ‖A·x − λ·x‖ / (‖A‖_F·‖x‖) over the eigenpairs, x = v_k (+ i·v_{k+1}
// for a pair), and checks the pair layout on the way.
double relative_residual(const Matrix& a, std::size_t n, const solver::EigDecomposition& e) {
  const double norm_a = frobenius(a);
  double worst = 0.0;
  // The step is taken at the bottom of the loop, since a complex pair uses up two columns of v and
  // a real eigenvalue one.
  for (std::size_t k = 0; k < n;) {
    const bool pair = solver::starts_pair(e.wi[k]);
    if (pair) {
      EXPECT_LT(k + 1, n);
      // EXPECT_LT records the failure but carries on, so this return keeps wi[k + 1] from being
      // read past the end. Infinity also fails whatever bound the caller sets.
      if (k + 1 >= n) return INFINITY;
      // The member with the positive imaginary part has to come first, because v_k + i·v_{k+1} is
      // tested against that eigenvalue. The conjugate needs no test of its own: for a real matrix
      // its residual has the same size.
      EXPECT_GT(e.wi[k], 0.0) << "k=" << k;
      EXPECT_EQ(e.wr[k + 1], e.wr[k]);
      EXPECT_EQ(e.wi[k + 1], -e.wi[k]);
    }
    const Cplx lambda(e.wr[k], e.wi[k]);
    // Both sums hold squared lengths, as std::norm returns the squared magnitude. The roots are
    // taken once, after the loop.
    double r2 = 0.0;
    double x2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      Cplx ax = 0.0;
      for (std::size_t j = 0; j < n; ++j)
        ax += a[i * n + j] * Cplx(e.v[j * n + k], pair ? e.v[j * n + k + 1] : 0.0);
      const Cplx xi(e.v[i * n + k], pair ? e.v[i * n + k + 1] : 0.0);
      r2 += std::norm(ax - lambda * xi);
      x2 += std::norm(xi);
    }
    // Dividing by both norms makes the result independent of scale: doubling the matrix or the
    // vector doubles numerator and denominator alike.
    worst = std::max(worst, std::sqrt(r2) / (norm_a * std::sqrt(x2)));
    k += pair ? 2 : 1;
  }
  return worst;
}

// Drops the imaginary parts, so it suits the tests whose eigenvalues are all real. Sorting frees
// them from the order in which the solver finds the values.
std::vector<double> sorted_real_parts(const solver::EigDecomposition& e) {
  std::vector<double> wr = e.wr;
  std::sort(wr.begin(), wr.end());
  return wr;
}

std::vector<Cplx> eigenvalues(const solver::EigDecomposition& e) {
  std::vector<Cplx> out;
  for (std::size_t k = 0; k < e.wr.size(); ++k) out.emplace_back(e.wr[k], e.wi[k]);
  return out;
}

// Pairs each eigenvalue of `ref` with one of `got`, the pair with the
// smallest distance / tolerance first: match[r] is the index into got.
std::vector<std::size_t> match_multisets(const std::vector<Cplx>& ref,
                                         const std::vector<double>& tol,
                                         const std::vector<Cplx>& got) {
  struct Candidate {
    double score;
    std::size_t r;
    std::size_t g;
  };
  // Holds all ref.size()·got.size() combinations, so 40 eigenvalues give 1600 candidates.
  // Tolerances must be positive, since the score divides by them and a NaN score could not be
  // sorted.
  std::vector<Candidate> all;
  for (std::size_t r = 0; r < ref.size(); ++r)
    for (std::size_t g = 0; g < got.size(); ++g)
      all.push_back({std::abs(ref[r] - got[g]) / tol[r], r, g});
  // Greedy matching by scaled distance. With ref 0 (tolerance 1) and 1 (tolerance 0.2) and got 0.9
  // and 0.3, the scores are 0.9 and 0.3 for the first, 0.5 and 3.5 for the second. So 0 takes 0.3,
  // then 1 takes 0.9, and the worst score is 0.5.
  std::sort(all.begin(), all.end(),
            [](const Candidate& x, const Candidate& y) { return x.score < y.score; });
  // got.size() is one past the last index and marks an entry of ref as still unmatched. With lists
  // of equal length no mark survives, because each combination is among the candidates.
  std::vector<std::size_t> match(ref.size(), got.size());
  std::vector<bool> got_used(got.size());
  for (const Candidate& c : all) {
    // Both sides are used once, so an eigenvalue that occurs three times in ref needs three
    // computed values near it.
    if (match[c.r] != got.size() || got_used[c.g]) continue;
    match[c.r] = c.g;
    got_used[c.g] = true;
  }
  return match;
}

// Largest distance / tolerance over the pairs: at most 1 when the multisets agree.
double multiset_mismatch(const std::vector<Cplx>& ref, const std::vector<double>& tol,
                         const std::vector<Cplx>& got) {
  // Besides reporting a missing or extra eigenvalue, this keeps the unmatched mark from being used
  // as an index into got below.
  if (ref.size() != got.size()) return INFINITY;
  const auto match = match_multisets(ref, tol, got);
  double worst = 0.0;
  for (std::size_t r = 0; r < ref.size(); ++r)
    worst = std::max(worst, std::abs(ref[r] - got[match[r]]) / tol[r]);
  return worst;
}

// The tolerances of `ref` carried over to the matching eigenvalues of `other`.
std::vector<double> carry_tolerances(const std::vector<Cplx>& ref, const std::vector<double>& tol,
                                     const std::vector<Cplx>& other) {
  const auto match = match_multisets(ref, tol, other);
  std::vector<double> out(other.size(), 0.0);
  // Needs `other` to be at least as long as `ref`, or match[r] could be the unmatched mark and
  // write past the end. The caller passes two lists of n values.
  for (std::size_t r = 0; r < ref.size(); ++r) out[match[r]] = tol[r];
  return out;
}

// ---- the random matrices, built exactly as gen_eig_reference.py builds them ----

class Rng {  // splitmix64
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // Unsigned arithmetic wraps modulo 2^64, which the generator relies on. The state depends on
    // the seed and the number of earlier draws alone, so one draw more or less shifts all later
    // values.
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to k − 1. k must not be zero, which similar() has to mind for 1×1 matrices.
  std::uint64_t below(std::uint64_t k) { return next() % k; }
  // Signed, so that callers can subtract an offset and get a negative number instead of an
  // unsigned wrap.
  int below_int(std::uint64_t k) { return static_cast<int>(below(k)); }
  // Uniform in [-1, 1), exact.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-52 - 1.0; }

 private:
  // The whole state of the generator. The builders take Rng by reference, because a copy would
  // repeat draws already used.
  std::uint64_t state_;
};

Matrix dense(Rng& rng, std::size_t n) {
  Matrix a(n * n);
  for (double& x : a) x = rng.uniform();
  return a;
}

// Draws all n² values although about half would do, which is part of the fixed draw sequence.
// Mirrored entries come out bit for bit equal, since addition gives the same result in either
// order.
Matrix symmetric(Rng& rng, std::size_t n) {
  const Matrix r = dense(rng, n);
  Matrix a(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) a[i * n + j] = (r[i * n + j] + r[j * n + i]) / 2.0;
  return a;
}

// S⁻¹·A·S with S = diag(2^k), k in [−span, span].
Matrix scale_similar(const Matrix& a, std::size_t n, Rng& rng, int span) {
  std::vector<int> k(n);
  // 2·span + 1 possible draws, shifted down: for span 20 a draw of 0 to 40 becomes −20 to 20. The
  // matrix entries must already have been drawn by then.
  for (int& x : k) x = rng.below_int(static_cast<std::uint64_t>(2 * span + 1)) - span;
  Matrix out(n * n);
  // ldexp changes the exponent alone, so the scaling adds no rounding and the eigenvalues stay the
  // same. With k[i] = −3 and k[j] = 5 the entry is multiplied by 2^8 = 256.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) out[i * n + j] = std::ldexp(a[i * n + j], k[j] - k[i]);
  return out;
}

struct Built {
  Matrix a;
  std::vector<Cplx> exact;  // empty when not known
};

// Integer block diagonal (repeated reals, repeated pairs, 2×2 Jordan blocks
// when asked) mixed by exact integer similarities and a permutation.
Built similar(Rng& rng, std::size_t n, bool jordan) {
  Matrix a(n * n, 0.0);
  std::vector<Cplx> eig;
  const auto at = [&](Matrix& m, std::size_t i, std::size_t j) -> double& { return m[i * n + j]; };
  for (std::size_t i = 0; i < n;) {
    // In the last row a 2×2 block no longer fits, so kind is 0 and no number is drawn. Otherwise 0
    // and 1 both mean a single real value, 2 a complex pair and 3 a Jordan block.
    const int kind = i + 1 < n ? rng.below_int(jordan ? 4 : 3) : 0;
    if (kind <= 1) {
      const double r = rng.below_int(9) - 4.0;
      at(a, i, i) = r;
      eig.emplace_back(r, 0.0);
      i += 1;
    } else if (kind == 2) {
      // The block [re, im; −im, re] has the eigenvalues re ± i·im. im is 1 to 3 and so cannot
      // vanish, which would turn the pair into two equal reals.
      const double re = rng.below_int(7) - 3.0;
      const double im = rng.below_int(3) + 1.0;
      at(a, i, i) = re;
      at(a, i, i + 1) = im;
      at(a, i + 1, i) = -im;
      at(a, i + 1, i + 1) = re;
      eig.emplace_back(re, im);
      eig.emplace_back(re, -im);
      i += 2;
    } else {
      // The 1 above two equal diagonal entries leaves the double eigenvalue r with a single
      // eigenvector, which makes the matrix defective.
      const double r = rng.below_int(5) - 2.0;
      at(a, i, i) = r;
      at(a, i, i + 1) = 1.0;
      at(a, i + 1, i + 1) = r;
      eig.emplace_back(r, 0.0);
      eig.emplace_back(r, 0.0);
      i += 2;
    }
  }
  // A 1×1 matrix has no second row to mix with, and below(n - 1) would divide by zero.
  const std::size_t ops = n > 1 ? 2 * n : 0;
  for (std::size_t op = 0; op < ops; ++op) {
    const std::size_t i = rng.below(n);
    // Picks j different from i with one draw. For n = 4 and i = 1 the draws 0, 1, 2 become 0, 2,
    // 3.
    std::size_t j = rng.below(n - 1);
    if (j >= i) ++j;
    const double c = rng.below(2) != 0 ? 1.0 : -1.0;
    Matrix b = a;
    // Adding c times row j to row i must be followed by taking c times column i from column j. The
    // second step is the inverse applied from the right, and without it the eigenvalues would
    // change.
    for (std::size_t col = 0; col < n; ++col) at(b, i, col) += c * at(b, j, col);
    for (std::size_t row = 0; row < n; ++row) at(b, row, j) -= c * at(b, row, i);
    double largest = 0.0;
    for (double x : b) largest = std::max(largest, std::fabs(x));
    // Work is done on a copy so that a step which lets entries grow past 2^24 can be dropped.
    // Below that limit the integers are far from 2^53 and all sums stay exact. A dropped step has
    // still used its three draws.
    if (largest <= 0x1p24) a = b;
  }
  std::vector<std::size_t> perm(n);
  for (std::size_t i = 0; i < n; ++i) perm[i] = i;
  // Shuffles from the last index down to 1, swapping with a position at or below it. Rows and
  // columns then use the same permutation, which preserves the eigenvalues.
  for (std::size_t i = n; i-- > 1;) std::swap(perm[i], perm[rng.below(i + 1)]);
  Matrix p(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) p[i * n + j] = a[perm[i] * n + perm[j]];
  return {p, eig};
}

// A new Rng per call makes a case independent of those run before it. Within a case the same
// generator goes on from the matrix to its scaling.
Built build(const std::string& family, std::size_t n, std::uint64_t seed) {
  Rng rng(seed);
  if (family == "dense") return {dense(rng, n), {}};
  if (family == "symmetric") return {symmetric(rng, n), {}};
  if (family == "graded") {
    const Matrix a = dense(rng, n);
    return {scale_similar(a, n, rng, 20), {}};
  }
  if (family == "similar") return similar(rng, n, false);
  if (family == "scaled") {
    Built b = similar(rng, n, false);
    // The diagonal scaling is a similarity, so b.exact remains valid for the new matrix.
    b.a = scale_similar(b.a, n, rng, 8);
    return b;
  }
  if (family == "defective") return similar(rng, n, true);
  ADD_FAILURE() << "unknown family " << family;
  return {};
}

// Hashes the bit patterns row by row, so a difference in the last bit, or 0.0 against −0.0,
// changes the result.
std::uint64_t matrix_hash(const Matrix& a) {
  std::uint64_t h = base::kFnvOffset;
  for (double x : a) {
    char bytes[sizeof x];
    std::memcpy(bytes, &x, sizeof x);  // little-endian, as the script packs them
    h = base::fnv1a64_from(h, std::string_view(bytes, sizeof bytes));
  }
  return h;
}

// One case of the reference file. eigenvalues and tolerance are filled together, and the same
// index in both belongs to one eigenvalue.
struct ReferenceCase {
  std::string family;
  std::size_t n = 0;
  std::uint64_t seed = 0;
  std::uint64_t hash = 0;
  std::vector<Cplx> eigenvalues;
  std::vector<double> tolerance;
};

double parse_double(const std::string& s) {
  // from_chars writes to x only on success, so text it can't read comes back as NaN. It also
  // ignores the locale.
  double x = NAN;
  std::from_chars(s.data(), s.data() + s.size(), x);
  return x;
}

// A line "case family n seed hash" opens a case, and the lines after it give real part, imaginary
// part and tolerance. Number lines before the first case are ignored. A file that can't be opened
// yields an empty list.
std::vector<ReferenceCase> read_reference(const std::string& path) {
  std::ifstream in(path);
  std::vector<ReferenceCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string w0, w1, w2, w3;
    fields >> w0 >> w1 >> w2 >> w3;
    if (w0 == "case") {
      ReferenceCase c;
      c.family = w1;
      c.n = std::stoul(w2);
      c.seed = std::stoull(w3);
      std::string hash;
      fields >> hash;
      c.hash = std::stoull(hash, nullptr, 16);
      cases.push_back(std::move(c));
    } else if (!cases.empty()) {
      cases.back().eigenvalues.emplace_back(parse_double(w0), parse_double(w1));
      cases.back().tolerance.push_back(parse_double(w2));
    }
  }
  return cases;
}

// ---- random matrices against LAPACK ----

TEST(EigQr, RandomMatricesAgreeWithLapack) {
  const auto cases = read_reference(std::string(ZEL_TEST_DATA) + "/eig_reference.txt");
  // Stops a missing or truncated file from passing as a loop with nothing to check.
  ASSERT_GE(cases.size(), 200u);
  double worst_mismatch = 0.0;
  double worst_residual = 0.0;
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.family + " n=" + std::to_string(c.n) + " seed=" + std::to_string(c.seed));
    ASSERT_EQ(c.eigenvalues.size(), c.n);
    const Built b = build(c.family, c.n, c.seed);
    // Comes before the solver, because eigenvalues of a different matrix would say nothing about
    // eig_qr.
    ASSERT_EQ(matrix_hash(b.a), c.hash) << "the generator no longer matches the script";
    const auto e = eig_qr(b.a, c.n);
    ASSERT_TRUE(e.has_value());
    const std::vector<Cplx> got = eigenvalues(*e);

    const double mismatch = multiset_mismatch(c.eigenvalues, c.tolerance, got);
    EXPECT_LE(mismatch, 1.0);
    worst_mismatch = std::max(worst_mismatch, mismatch);
    if (!b.exact.empty()) {
      // the eigenvalues these matrices were made with, a second reference
      const auto tol = carry_tolerances(c.eigenvalues, c.tolerance, b.exact);
      EXPECT_LE(multiset_mismatch(b.exact, tol, got), 1.0);
    }

    // A backward-stable solver leaves a residual of a few n·ε·‖A‖·‖x‖.
    const double residual = relative_residual(b.a, c.n, *e);
    // For n = 40 the bound is 16 · 40 · 2.2e-16, about 1.4e-13.
    EXPECT_LE(residual, 16.0 * static_cast<double>(c.n) * kEps);
    worst_residual = std::max(worst_residual, residual);
  }
  RecordProperty("worst_mismatch", std::to_string(worst_mismatch));
  RecordProperty("worst_residual", std::to_string(worst_residual));
  std::printf("worst mismatch %.3g (1 = at the tolerance), worst residual %.3g\n", worst_mismatch,
              worst_residual);
}

// ---- small cases ----

TEST(EigQr, EmptyMatrix) {
  const auto e = eig_qr({}, 0);
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->wr.empty() && e->wi.empty() && e->v.empty());
  const auto inv = eig_vectors({}, 0);
  ASSERT_TRUE(inv.has_value());
  EXPECT_TRUE(inv->empty());
}

TEST(EigQr, OneByOne) {
  const Matrix a = {-2.5};
  const auto e = eig_qr(a, 1);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->wr, (std::vector<double>{-2.5}));
  EXPECT_EQ(e->wi, (std::vector<double>{0.0}));
  EXPECT_EQ(e->v, (std::vector<double>{1.0}));
}

TEST(EigQr, RotationIsOnePair) {
  // The characteristic polynomial is λ² + 1, so the eigenvalues are ±i, with the positive one
  // first.
  const Matrix a = {0.0, 1.0, -1.0, 0.0};
  const auto e = eig_qr(a, 2);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->wr, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(e->wi, (std::vector<double>{1.0, -1.0}));
  EXPECT_LE(relative_residual(a, 2, *e), kEps);
}

TEST(EigQr, DiagonalDeflatesAtOnce) {
  const Matrix a = {3.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -1.5};
  const auto e = eig_qr(a, 3);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->wr, (std::vector<double>{3.0, 0.0, -1.5}));
  EXPECT_EQ(e->wi, (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ(e->v, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(EigQr, ZeroMatrixHasZeroEigenvaluesAndIdentityVectors) {
  for (std::size_t n : {1u, 2u, 3u, 7u}) {
    const auto e = eig_qr(Matrix(n * n, 0.0), n);
    ASSERT_TRUE(e.has_value()) << n;
    Matrix identity(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) identity[i * n + i] = 1.0;
    // Compared directly, since relative_residual would divide by the norm of the matrix, which is
    // zero here.
    EXPECT_EQ(e->wr, std::vector<double>(n, 0.0));
    EXPECT_EQ(e->wi, std::vector<double>(n, 0.0));
    EXPECT_EQ(e->v, identity);
  }
}

TEST(EigQr, UpperTriangularKeepsItsDiagonal) {
  const Matrix a = {1.0, 2.0, 3.0,  //
                    0.0, 4.0, 5.0,  //
                    0.0, 0.0, 6.0};
  const auto e = eig_qr(a, 3);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(sorted_real_parts(*e), (std::vector<double>{1.0, 4.0, 6.0}));
  EXPECT_LE(relative_residual(a, 3, *e), 8 * kEps);
}

TEST(EigQr, NonFiniteInputFails) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Matrix cases[] = {
      {nan},
      {1.0, nan, 0.5, 2.0},
      {1.0, 2.0, 3.0, 4.0, inf, 6.0, 7.0, 8.0, 9.0},
      {inf, 1.0, 1.0, 1.0},   // on the diagonal, which balancing leaves out
      {1.0, 1.0, inf, 1.0},   // a column sum and a row sum that are infinite
      {-inf, 0.0, 0.0, 0.0},  // nothing to balance, the iteration meets it
  };
  for (const Matrix& a : cases) {
    // Recovers n from the number of entries: 1, 4 and 9 entries give 1, 2 and 3.
    const std::size_t n = a.size() == 1 ? 1 : a.size() == 4 ? 2 : 3;
    EXPECT_FALSE(eig_qr(a, n).has_value()) << a.size();
  }
}

TEST(EigQr, BalancingKeepsBadlyScaledMatrixAccurate) {
  // Entries from 1e-12 to 1e12; a diagonal similarity makes them all order 1.
  const Matrix a = {1.0, 1e-12, 0.0,  //
                    1e12, 2.0, 1e12,  //
                    0.0, 0.0, 3.0};
  // Solved as it stands, a relative error of 2^-52 on entries of 1e12 could shift the small
  // eigenvalues by about 2e-4, far outside the 1e-14 allowed below.
  const auto e = eig_qr(a, 3);
  ASSERT_TRUE(e.has_value());
  const std::vector<double> wr = sorted_real_parts(*e);
  // characteristic polynomial (1 − λ)(2 − λ) − 1 times (3 − λ)
  const double r1 = (3.0 - std::sqrt(5.0)) / 2.0;
  // The off-diagonal product 1e-12 · 1e12 is 1, which leaves λ² − 3λ + 1 with roots near 0.382 and
  // 2.618. Both lie below 3, which fixes the sorted order.
  const double r2 = (3.0 + std::sqrt(5.0)) / 2.0;
  EXPECT_NEAR(wr[0], r1, 1e-14);
  EXPECT_NEAR(wr[1], r2, 1e-14);
  EXPECT_NEAR(wr[2], 3.0, 1e-14);
}

TEST(EigQr, InputIsNotModified) {
  Rng rng(99);
  const Matrix a = dense(rng, 9);
  const Matrix copy = a;
  ASSERT_TRUE(eig_qr(a, 9).has_value());
  EXPECT_EQ(a, copy);
}

// A matrix shorter than n·n is a caller's mistake that stops the program in
// every build type (the spans are views of a longer buffer, so nothing is
// read past the end when the check is missing).
TEST(EigQrDeathTest, ShortMatrixStops) {
  const Matrix a = {1.0, 2.0, 3.0, 4.0};
  const std::span<const double> three(a.data(), 3);
  EXPECT_DEATH((void)eig_qr(three, 2), "eig_qr: matrix shorter than n");
  EXPECT_DEATH((void)eig_vectors(three, 2), "eig_vectors: matrix shorter than n");
}

// ---- eig_vectors ----

TEST(EigVectors, IdentityIsItsOwnInverse) {
  const Matrix identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const auto inv = eig_vectors(identity, 3);
  ASSERT_TRUE(inv.has_value());
  EXPECT_EQ(*inv, identity);
}

TEST(EigVectors, SingularFails) {
  EXPECT_FALSE(eig_vectors(Matrix{1.0, 0.0, 2.0, 0.0}, 2).has_value());  // zero column
  // The second row is twice the first, so elimination leaves exactly 0 with no rounding to hide
  // it.
  EXPECT_FALSE(eig_vectors(Matrix{1.0, 2.0, 2.0, 4.0}, 2).has_value());  // exact zero pivot
  EXPECT_FALSE(eig_vectors(Matrix{0.0}, 1).has_value());
  const double tiny = 1e-310;  // the inverse overflows
  EXPECT_FALSE(eig_vectors(Matrix{tiny, 0.0, 0.0, tiny}, 2).has_value());
}

TEST(EigVectors, InverseOfEigenvectorMatrix) {
  for (std::size_t n : {2u, 5u, 17u, 40u}) {
    Rng rng(1234 + n);
    const Matrix a = dense(rng, n);
    const auto e = eig_qr(a, n);
    ASSERT_TRUE(e.has_value());
    const auto inv = eig_vectors(e->v, n);
    ASSERT_TRUE(inv.has_value());
    double worst = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        double s = 0.0;
        // Entry (i, j) of inverse times v, which should be the identity. For a complex pair v
        // holds the real and imaginary parts as two real columns, so the product stays real.
        for (std::size_t k = 0; k < n; ++k) s += (*inv)[i * n + k] * e->v[k * n + j];
        worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
      }
    // the eigenvector matrix of a random matrix is well conditioned enough
    EXPECT_LE(worst, 1e-10) << n;
  }
}

TEST(EigVectors, PivotsRowsOfAPermutation) {
  // The zero in the top left corner makes a row exchange necessary. The entries 1, 2 and 4 have
  // exact reciprocals, so the inverse can be compared for equality.
  const Matrix p = {0, 0, 2, 1, 0, 0, 0, 4, 0};
  const auto inv = eig_vectors(p, 3);
  ASSERT_TRUE(inv.has_value());
  EXPECT_EQ(*inv, (Matrix{0, 1, 0, 0, 0, 0.25, 0.5, 0, 0}));
}

}  // namespace
