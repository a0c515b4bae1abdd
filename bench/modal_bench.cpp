// Per-sample cost of the modal model: one modal_step per internal sample and
// channel on the audio thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "solver/modal.hpp"

namespace {

// A dense random stable system of n states: entries uniform in ±0.9/√n put
// the eigenvalues inside a disc of radius about 0.52, most of them in
// complex pairs, as in a network of resonant filters.
solver::StateSpaceModel random_system(std::size_t n) {
  std::uint64_t state = 0x5eed + n;
  const auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-52 - 1.0;
  };
  solver::StateSpaceModel s;
  s.n = n;
  const double scale = 0.9 / std::sqrt(static_cast<double>(n));
  s.a.resize(n * n);
  for (double& x : s.a) x = uniform() * scale;
  s.b.resize(n);
  for (double& x : s.b) x = uniform();
  s.c.resize(n);
  for (double& x : s.c) x = uniform();
  s.x0.assign(n, 0.0);
  s.d = 0.1;
  return s;
}

void BM_ModalStep(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  auto model = solver::modal_build(random_system(n), 0.0);  // every mode kept
  if (!model) {
    state.SkipWithError(model.error().c_str());
    return;
  }
  double u = 0.5;
  for (auto _ : state) {
    const double y = solver::modal_step(*model, u);
    benchmark::DoNotOptimize(y);
    u = -u;
  }
  state.counters["real_modes"] = static_cast<double>(model->real_modes.size());
  state.counters["pairs"] = static_cast<double>(model->complex_modes.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModalStep)->DenseRange(20, 60, 10);

}  // namespace
