// Per-sample cost of the multi-input modal model and its Lur'e form: one
// mimo_step or lure_step per sample of a two-stage circuit's rear section.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "solver/modal_mimo.hpp"

namespace {

// A dense random stable probe linearisation of n states: two ordinary inputs
// and three ordinary outputs, then per dead-band stage one injection input
// and its two node voltages. Entries in ±0.9/√n keep the eigenvalues inside
// a disc of radius about 0.52.
solver::StateSpaceMimo random_probe(std::size_t n, std::size_t stages) {
  std::uint64_t state = 0x5eed + n;
  const auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-52 - 1.0;
  };
  solver::StateSpaceMimo s;
  s.n = n;
  s.m = 2 + stages;
  s.p = 3 + 2 * stages;
  const double scale = 0.9 / std::sqrt(static_cast<double>(n));
  const auto fill = [&](std::vector<double>& v, std::size_t count, double k) {
    v.resize(count);
    for (double& x : v) x = k * uniform();
  };
  fill(s.a, n * n, scale);
  fill(s.b, n * s.m, 1.0);
  fill(s.c, s.p * n, 0.01);
  fill(s.d, s.p * s.m, 0.01);
  for (std::size_t w = 0; w < stages; ++w) s.d[(3 + 2 * w) * s.m + 2 + w] = -0.2;
  fill(s.drift, n, 0.0);
  fill(s.x0, n, 1.0);
  fill(s.y0, s.p, 0.002);
  return s;
}

void BM_MimoStep(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  auto model = solver::mimo_build(random_probe(n, 0));
  if (!model) {
    state.SkipWithError(model.error().c_str());
    return;
  }
  std::vector<double> u = {0.5, -0.25}, y(model->p);
  for (auto _ : state) {
    solver::mimo_step(*model, u, y);
    benchmark::DoNotOptimize(y.data());
    u[0] = -u[0];
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MimoStep)->Arg(8)->Arg(16)->Arg(32);

void BM_LureStep(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto stages = static_cast<std::size_t>(state.range(1));
  const std::vector<solver::DeadbandParams> params(stages, {1.0, 0.005, 0.5});
  auto model = solver::lure_build(random_probe(n, stages), 2, params);
  if (!model) {
    state.SkipWithError(model.error().c_str());
    return;
  }
  std::vector<double> u(2), y(3);
  std::uint64_t k = 0;
  for (auto _ : state) {
    u[0] = 0.5 * std::sin(0.01 * static_cast<double>(k++));
    solver::lure_step(*model, u, y);
    benchmark::DoNotOptimize(y.data());
  }
  state.counters["newton_per_sample"] =
      static_cast<double>(model->total_iterations) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LureStep)->Args({16, 0})->Args({16, 2})->Args({16, 4})->Args({32, 4});

}  // namespace
