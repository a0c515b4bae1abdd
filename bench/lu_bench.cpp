// Fixed-pattern sparse LU against dense pivoted elimination, on MNA-like
// matrices of the sizes the engines see (blocks of 5 to 60 unknowns, each
// node tied to about three others). Each iteration copies the matrix in, as
// an assembly would, and factors and solves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "solver/dense_solve.hpp"
#include "solver/fixed_lu.hpp"

namespace {

struct Sample {
  std::size_t n;
  std::vector<double> jm;
  std::vector<double> f;
};

Sample mna_like(std::size_t n) {
  std::mt19937_64 rng(n);
  std::uniform_int_distribution<std::size_t> node(0, n - 1);
  std::uniform_real_distribution<double> conductance(1e-4, 1e-2);
  Sample s{n, std::vector<double>(n * n, 0.0), std::vector<double>(n, 1.0)};
  for (std::size_t i = 0; i < n; ++i) s.jm[n * i + i] = 1e-9;
  // a chain keeps the matrix connected, then random resistors between nodes
  for (std::size_t k = 0; k < 3 * n / 2; ++k) {
    const std::size_t a = k < n - 1 ? k : node(rng);
    const std::size_t b = k < n - 1 ? k + 1 : node(rng);
    const double g = conductance(rng);
    s.jm[n * a + a] += g;
    if (a == b) continue;
    s.jm[n * b + b] += g;
    s.jm[n * a + b] -= g;
    s.jm[n * b + a] -= g;
  }
  // a few controlled sources make it unsymmetric
  for (std::size_t k = 0; k < n / 5; ++k) s.jm[n * node(rng) + node(rng)] += 5e-3;
  return s;
}

void BM_FixedLuFactorSolve(benchmark::State& state) {
  const Sample s = mna_like(static_cast<std::size_t>(state.range(0)));
  const auto lu = solver::FixedLu::analyse(s.jm, s.n);
  if (!lu) {
    state.SkipWithError("singular sample");
    return;
  }
  std::vector<double> jm(s.jm.size()), f(s.n);
  for (auto _ : state) {
    std::memcpy(jm.data(), s.jm.data(), jm.size() * sizeof(double));
    std::memcpy(f.data(), s.f.data(), f.size() * sizeof(double));
    benchmark::DoNotOptimize(lu->factor_solve(jm, f));
    benchmark::ClobberMemory();
  }
  state.counters["lower"] = static_cast<double>(lu->fill_count().lower);
  state.counters["upper"] = static_cast<double>(lu->fill_count().upper);
}

void BM_DenseSolve(benchmark::State& state) {
  const Sample s = mna_like(static_cast<std::size_t>(state.range(0)));
  std::vector<double> jm(s.jm.size()), f(s.n);
  for (auto _ : state) {
    std::memcpy(jm.data(), s.jm.data(), jm.size() * sizeof(double));
    std::memcpy(f.data(), s.f.data(), f.size() * sizeof(double));
    benchmark::DoNotOptimize(solver::dense_solve(jm, f, s.n));
    benchmark::ClobberMemory();
  }
}

void BM_FixedLuSolveFactored(benchmark::State& state) {
  const Sample s = mna_like(static_cast<std::size_t>(state.range(0)));
  const auto lu = solver::FixedLu::analyse(s.jm, s.n);
  if (!lu) {
    state.SkipWithError("singular sample");
    return;
  }
  std::vector<double> jm = s.jm, f = s.f;
  if (!lu->factor_solve(jm, f)) state.SkipWithError("singular");
  for (auto _ : state) {
    std::memcpy(f.data(), s.f.data(), f.size() * sizeof(double));
    lu->solve_factored(jm, f);
    benchmark::ClobberMemory();
  }
}

#define ENGINE_SIZES ->Arg(5)->Arg(10)->Arg(20)->Arg(30)->Arg(40)->Arg(60)
BENCHMARK(BM_FixedLuFactorSolve) ENGINE_SIZES;
BENCHMARK(BM_DenseSolve) ENGINE_SIZES;
BENCHMARK(BM_FixedLuSolveFactored) ENGINE_SIZES;

}  // namespace
