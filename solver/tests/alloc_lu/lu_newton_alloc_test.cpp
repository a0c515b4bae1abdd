// The factorisation and solves run on the audio thread: once a FixedLu and its
// buffers exist they must not allocate.
#include <gtest/gtest.h>

#include <vector>

#include "counting_alloc.hpp"
#include "solver/dense_solve.hpp"
#include "solver/fixed_lu.hpp"

namespace {

// A 12-node ladder with cross couplings: fill-in, a fallback-free order.
std::vector<double> ladder(std::size_t n) {
  std::vector<double> jm(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    jm[n * i + i] = 4.0 + 0.1 * static_cast<double>(i);
    if (i + 1 < n) jm[n * i + i + 1] = jm[n * (i + 1) + i] = -1.0;
    if (i + 3 < n) jm[n * i + i + 3] = -0.5;
  }
  return jm;
}

TEST(AllocationGuard, CountsAllocations) {
  alloc_guard::AllocScope guard;
  void* p = ::operator new(64);  // a direct call, which the compiler may not elide
  ::operator delete(p);
  EXPECT_EQ(guard.allocations(), 1U);
}

TEST(FixedLuAllocations, FactorAndSolvesAllocateNothing) {
  const std::size_t n = 12;
  const std::vector<double> sample = ladder(n);
  const auto lu = solver::FixedLu::analyse(sample, n);
  ASSERT_TRUE(lu.has_value());
  std::vector<double> jm = sample, f(n, 1.0), x(n), dense_jm = sample, dense_f(n, 1.0);
  const auto counts = lu->fill_count();
  auto factors = solver::LuFactors::with_capacity(counts.lower, counts.n, counts.upper);

  alloc_guard::AllocScope guard;
  for (int round = 0; round < 3; ++round) {
    jm = sample;  // same size: copies into the existing storage
    f.assign(n, 1.0);
    ASSERT_TRUE(lu->factor_solve(jm, f));
    lu->gather(f, x);
    lu->solve_factored(jm, f);
    lu->factors_into(jm, factors);
    factors.solve(f);
    dense_jm = sample;
    dense_f.assign(n, 1.0);
    ASSERT_FALSE(solver::dense_solve(dense_jm, dense_f, n).has_value());
  }
  EXPECT_EQ(guard.allocations(), 0U);
}

}  // namespace
