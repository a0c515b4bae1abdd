// Cost of a level change on a section-sized engine (four op-amp stages
// around a level potentiometer, 16 unknowns in two blocks): the real-time
// road (a bound potentiometer moved in place) alone and with the sample that
// follows it, which factors again, against the full update that elaborates
// and partitions the circuit again.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/rt_blocks.hpp"
#include "solver/rt_update.hpp"

namespace {

using solver::BlockSpec;

// Compares three ways of applying a new potentiometer level to a running engine. set_up reads the
// netlist from the source tree, found relative to this source file's path, then builds the engine
// and binds RV1 to it. run settles the engine with 256 samples and then gives it a new level on
// each iteration. Circuit, parameters and block list are kept after the build because the full
// update takes them again.
const std::string kData =
    (std::filesystem::path(__FILE__).parent_path() / ".." / "solver" / "tests" / "data").string();

// Cuts the section after lv into blocks of 5 and 10 named nodes. The build, the binding and the
// full update all receive this same list.
const std::vector<BlockSpec> kLevelSpecs = {
    {{}, "pre", {"in", "fb1", "o1", "U1_x1", "lv"}, {}, false},
    {{}, "post", {"m2", "o2", "U1_x7", "m3", "o3", "U1_x8", "f1", "p4", "out", "U1_x14"}, {}, false}};

// Bound times the value change alone; subtracting it from BoundAndStep gives the cost of the
// sample that follows.
enum class Road { Bound, BoundAndStep, Full };

struct Setup {
  solver::Circuit circuit;
  solver::ElabParams params;
  solver::BlockEngine engine;
  solver::RtValueBinding binding;
};

// Returns false after it has reported the error to the benchmark; the caller must then leave
// without entering its timed loop.
bool set_up(benchmark::State& state, bool switch_mode, Setup& s) {
  auto circuit = solver::circuit_from_file(kData + "/rt_level.net");
  if (!circuit) {
    state.SkipWithError(circuit.error().c_str());
    return false;
  }
  s.circuit = std::move(*circuit);
  s.params = solver::ElabParams::make();
  s.params.input_net_a = "in";
  s.params.input_net_b = "inb";
  s.params.rails.clear();
  s.params.two_stage_opamps = true;
  s.params.opamp_kdb = 0.0;
  s.params.sw_topology = switch_mode;
  // The starting level is mid-travel and must be present before the build reads the parameters.
  s.params.pots["RV1"] = 0.5;
  auto engine = solver::rt_blocks_new(s.circuit, s.params, kLevelSpecs, 1.0 / 96000.0);
  if (!engine) {
    state.SkipWithError(engine.error().c_str());
    return false;
  }
  s.engine = std::move(*engine);
  solver::rt_blocks_set_lu_cache(s.engine, 128);
  solver::rt_blocks_set_max_topology_passes(s.engine, 32);
  // Binding comes after the engine has been moved into s, so it is made against the object that
  // later calls will change.
  auto binding = solver::rt_blocks_bind_value(s.engine, s.circuit, s.params, kLevelSpecs, "RV1");
  if (!binding) {
    state.SkipWithError(binding.error().c_str());
    return false;
  }
  s.binding = std::move(*binding);
  return true;
}

void run(benchmark::State& state, Road road, bool switch_mode) {
  Setup s;
  if (!set_up(state, switch_mode, s)) return;
  const double w = 2.0 * std::numbers::pi * 440.0 / 96000.0;
  std::size_t k = 0;
  // 256 samples cover a little more than one period of the 440 Hz input (96000/440 is about 218),
  // so timing does not begin at the start-up state.
  for (std::size_t i = 0; i < 256; ++i, ++k)
    solver::rt_blocks_step_ab(s.engine, 0.5 * std::sin(w * static_cast<double>(k)), 0.0);
  for (auto _ : state) {
    // The level sweeps between 0.1 and 0.9 and moves by at most about 0.004 per iteration, so the
    // timed updates carry small changes and not a repeated value.
    const double level = 0.5 + 0.4 * std::sin(0.01 * static_cast<double>(k));
    switch (road) {
      case Road::Bound:
        solver::rt_blocks_set_pot(s.engine, s.binding, level);
        break;
      case Road::BoundAndStep:
        solver::rt_blocks_set_pot(s.engine, s.binding, level);
        benchmark::DoNotOptimize(
            solver::rt_blocks_step_ab(s.engine, 0.5 * std::sin(w * static_cast<double>(k)), 0.0));
        break;
      case Road::Full:
        // Only this road writes the level into the parameters, since the update reads it from
        // there; the bound roads leave the stored 0.5 untouched.
        s.params.pots["RV1"] = level;
        benchmark::DoNotOptimize(solver::rt_blocks_update(s.engine, s.circuit, s.params, kLevelSpecs));
        break;
    }
    ++k;
  }
  std::size_t unknowns = 0;
  for (const auto& b : s.engine.blocks) unknowns += b.unknowns();
  state.counters["unknowns"] = static_cast<double>(unknowns);
}

void BM_LevelBound(benchmark::State& s) { run(s, Road::Bound, s.range(0) != 0); }
void BM_LevelBoundAndStep(benchmark::State& s) { run(s, Road::BoundAndStep, s.range(0) != 0); }
void BM_LevelFullUpdate(benchmark::State& s) { run(s, Road::Full, s.range(0) != 0); }

// argument: 0 Newton mode, 1 switch mode
BENCHMARK(BM_LevelBound)->Arg(0)->Arg(1);
BENCHMARK(BM_LevelBoundAndStep)->Arg(0)->Arg(1);
BENCHMARK(BM_LevelFullUpdate)->Arg(0)->Arg(1);

}  // namespace
