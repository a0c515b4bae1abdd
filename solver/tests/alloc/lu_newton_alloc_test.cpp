// The factorisation, the solves and the Newton iterations run on the audio
// thread: once a FixedLu, a workspace and their buffers exist they must not
// allocate.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "counting_alloc.hpp"
#include "solver/assembly.hpp"
#include "solver/dense_solve.hpp"
#include "solver/element.hpp"
#include "solver/fixed_lu.hpp"
#include "solver/newton.hpp"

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

// A transistor stage driven by an op-amp, with a diode clamp: every
// nonlinear kind the engines step on the audio path, limiting included.
solver::MnaSystem stage() {
  using namespace solver;
  std::vector<Element> e = {
      el::Isrc{1, 0, 1e-4},                                       // drive
      el::R{1, 0, 1e-4},                                          // 10 kΩ
      el::OpAmp{1, 2, 2, 1e4, 11.0, 0.01},                        // follower
      el::R{2, 3, 1e-4},                                          // base resistor
      el::Bjt{4, 3, 0, 1e-14, 1.0, 200.0, 2.0, true, 0, 0, 0, {}},  // NPN
      el::R{5, 4, 2e-4},                                          // collector load
      el::Isrc{5, 0, 2e-3},                                       // supply as a Norton source
      el::R{5, 0, 1e-3},
      el::Diode{4, 0, 1e-14, 1.0, std::nullopt},                  // clamp
  };
  return MnaSystem::from_elements(std::move(e), 6);
}

TEST(NewtonAllocations, IterationsAllocateNothingOnceTheWorkspaceIsBuilt) {
  const solver::MnaSystem sys = stage();
  const std::size_t n = sys.n;
  for (bool bound : {false, true}) {
    solver::NewtonWork work(n);
    std::vector<double> x(n, 0.0);
    // build: record the pattern, bind the factorisation, size the memory
    solver::assemble_with_pattern(sys, x, 1.0, work.jm, work.f, work.pattern);
    if (bound) {
      auto lu = solver::FixedLu::analyse(work.jm, n);
      ASSERT_TRUE(lu.has_value());
      const std::vector<double> sample = work.jm;
      work.bind_lu(std::move(*lu), sample);
    }
    work.limit_mem.assign(sys.elements.size(), std::numeric_limits<double>::quiet_NaN());
    work.use_limit = true;

    alloc_guard::AllocScope guard;
    auto s = solver::newton_line_search(sys, x, 1.0, 100, 0.5, work);
    EXPECT_TRUE(s.ok() && s.converged) << bound;
    std::fill(x.begin(), x.end(), 0.0);
    s = solver::newton_damped(sys, x, 1.0, 400, 0.08, work);
    EXPECT_TRUE(s.ok() && s.converged) << bound;
    EXPECT_EQ(guard.allocations(), 0U) << bound;
  }
}

}  // namespace
