// Nanoseconds per whole-circuit engine step on the fixture circuits and on a
// four-stage op-amp section of the size a channel section has.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "engine_fixtures.hpp"
#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/rt_whole.hpp"

namespace {


// Steps an undivided engine, with one system for the complete circuit, through a continuous 1 kHz
// sine at 48 kHz. Loading and building happen before the timed loop, and a failure in either skips
// the benchmark with its message. The size of the system and the engine's retry count are reported
// beside the time.
void run(benchmark::State& state, const char* netlist, bool two_stage, double amplitude) {
  auto circuit = bench_fixtures::load_circuit(netlist);
  if (!circuit) {
    state.SkipWithError(circuit.error().c_str());
    return;
  }
  solver::ElabParams p = bench_fixtures::engine_params(two_stage);
  auto engine = solver::rt_new(*circuit, p, 1.0 / 48000.0);
  if (!engine) {
    state.SkipWithError(engine.error().c_str());
    return;
  }
  const double w = 2.0 * std::numbers::pi * 1000.0 / 48000.0;
  std::size_t k = 0;
  for (auto _ : state) {
    const double a = amplitude * std::sin(w * static_cast<double>(k++));
    benchmark::DoNotOptimize(solver::rt_step_ab(*engine, a, 0.0));
  }
  state.counters["unknowns"] = static_cast<double>(engine->system.n);
  // Read after the loop, so it is a total for the run and not a figure per step.
  state.counters["retries"] = static_cast<double>(engine->retries);
}

// The second argument becomes part of the benchmark's name; those after it are passed to run.
BENCHMARK_CAPTURE(run, rc, "rt_rc", false, 1.0);
BENCHMARK_CAPTURE(run, diode_clipper, "rt_clipper", false, 4.0);
BENCHMARK_CAPTURE(run, opamp_two_stage, "rt_opamp", true, 1.5);
BENCHMARK_CAPTURE(run, opamp_section, "rt_opamp4", true, 0.5);

}  // namespace
