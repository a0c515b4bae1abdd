// Nanoseconds per block-engine step on the fixture circuits, and on a
// four-stage op-amp section of the size a channel section has, in switch
// mode (cached topology factors) and in Newton mode; Newton-mode sections
// also with their linear nodes eliminated (reduced), with split assembly
// and with Jacobian reuse.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "engine_fixtures.hpp"
#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/rt_blocks.hpp"

namespace {

using solver::BlockSpec;


// Runs a table of circuits through the block engine, one registered benchmark per row. A row names
// the netlist, the partition into blocks, the solving mode, the input peak and at most one extra
// option. run loads the circuit, builds and configures the engine outside the timed loop, then
// feeds it a sine sample by sample, so engine state carries over between iterations. Rows are
// filled by position, with trailing fields left at their defaults, so the order of the fields
// matters.
struct Case {
  const char* label;
  const char* netlist;
  std::vector<BlockSpec> specs;
  bool two_stage = false;
  bool switch_mode = false;
  double amplitude = 1.0;
  enum class Option { None, Reduced, Split, Reuse } option = Option::None;
};

void run(benchmark::State& state, const Case& c) {
  auto circuit = bench_fixtures::load_circuit(c.netlist);
  // A failed load or build marks the benchmark as skipped with the error text and returns before
  // the timed loop.
  if (!circuit) {
    state.SkipWithError(circuit.error().c_str());
    return;
  }
  solver::ElabParams p = bench_fixtures::engine_params(c.two_stage);
  // The mode has to be in the parameters before the build, which takes them as input.
  p.sw_topology = c.switch_mode;
  // Reduction is chosen here, at build time; split assembly and Jacobian reuse are switched on
  // afterwards, on the finished engine.
  auto engine = solver::rt_blocks_build(*circuit, p, c.specs, 1.0 / 48000.0, 0.5, 1,
                                       c.option == Case::Option::Reduced);
  if (!engine) {
    state.SkipWithError(engine.error().c_str());
    return;
  }
  solver::rt_blocks_set_lu_cache(*engine, 128);
  solver::rt_blocks_set_max_topology_passes(*engine, 32);
  if (c.option == Case::Option::Split) solver::rt_blocks_set_split_linear(*engine, true);
  if (c.option == Case::Option::Reuse) solver::rt_blocks_set_jacobian_reuse(*engine, true, 0.001, 8);
  std::size_t unknowns = 0, newton_unknowns = 0;
  for (const auto& b : engine->blocks) {
    unknowns += b.unknowns();
    // A reduced block counts only the nodes it keeps, any other block counts its full size. The
    // two counters are therefore equal when no block is reduced.
    newton_unknowns += b.reduced ? b.reduced->kept_count : b.unknowns();
  }
  // Phase step of a 1 kHz sine at 48 kHz: about 0.131 radians, or 48 samples per period.
  const double w = 2.0 * std::numbers::pi * 1000.0 / 48000.0;
  std::size_t k = 0;
  for (auto _ : state) {
    // k keeps counting across iterations, so the input is a continuous sine and not one repeated
    // sample.
    const double a = c.amplitude * std::sin(w * static_cast<double>(k++));
    benchmark::DoNotOptimize(solver::rt_blocks_step_ab(*engine, a, 0.0));
  }
  state.counters["unknowns"] = static_cast<double>(unknowns);
  state.counters["newton_unknowns"] = static_cast<double>(newton_unknowns);
  state.SetItemsProcessed(state.iterations());
}

// The partition cuts the circuit after o1: the first block's link names m2, which is the first
// node of the second block.
const std::vector<BlockSpec> kOpamp2 = {
    {{}, "stage1", {"in", "fb1", "o1", "U1_x1"}, {{"o1", 10000.0, "m2"}}, false},
    {{}, "stage2", {"m2", "out", "U1_x7"}, {}, false}};
// The four stages stay in one block of 14 named nodes, so the engine handles them as a single
// system.
const std::vector<BlockSpec> kOpamp4 = {
    {{},
     "section",
     {"in", "fb1", "o1", "U1_x1", "m2", "o2", "U1_x7", "m3", "o3", "U1_x8", "f1", "p4", "out",
      "U1_x14"},
     {},
     false}};

const std::vector<BlockSpec> kDiodeLadder = {
    {{}, "all", {"in", "n1", "n2", "clip", "out"}, {}, false}};
const std::vector<BlockSpec> kLevel = {
    {{},
     "section",
     {"in", "fb1", "o1", "U1_x1", "lv", "m2", "o2", "U1_x7", "m3", "o3", "U1_x8", "f1", "p4", "out",
      "U1_x14"},
     {},
     false}};

// The rows copy the partition vectors above while static objects are being initialised. That
// happens in order of definition within a source file, so those vectors must stay above this
// table.
const Case kCases[] = {
    {"rc", "rt_rc", {{{}, "rc", {"in", "out"}, {}, false}}},
    {"lc", "rt_lc", {{{}, "lc", {"in", "out", "L1_xl"}, {}, false}}},
    {"diode_clipper", "rt_clipper", {{{}, "clip", {"in", "out"}, {}, false}}, false, false, 4.0},
    {"ladder_3_blocks", "rt_ladder",
     {{{}, "b1", {"in", "n1"}, {{"n1", 1000.0, "n2"}}, false},
      {{}, "b2", {"n2"}, {{"n2", 1000.0, "n3"}}, false},
      {{}, "b3", {"n3"}, {{"n3", 5000.0, ""}}, false}}},
    {"opamp_2_stages_switch", "rt_opamp", kOpamp2, true, true, 2.5},
    {"opamp_2_stages_newton", "rt_opamp", kOpamp2, true, false, 2.5},
    {"opamp_section_switch", "rt_opamp4", kOpamp4, true, true, 1.5},
    {"opamp_section_newton", "rt_opamp4", kOpamp4, true, false, 1.5},
    {"opamp_section_switch_linear", "rt_opamp4", kOpamp4, true, true, 0.5},
    {"opamp_section_newton_linear", "rt_opamp4", kOpamp4, true, false, 0.5},
    {"opamp_section_newton_reduced", "rt_opamp4", kOpamp4, true, false, 1.5, Case::Option::Reduced},
    {"opamp_section_newton_split", "rt_opamp4", kOpamp4, true, false, 1.5, Case::Option::Split},
    {"opamp_section_newton_reuse", "rt_opamp4", kOpamp4, true, false, 1.5, Case::Option::Reuse},
    {"diode_ladder", "rt_diode_ladder", kDiodeLadder, false, false, 4.0},
    {"diode_ladder_reduced", "rt_diode_ladder", kDiodeLadder, false, false, 4.0, Case::Option::Reduced},
    {"level_section_newton", "rt_level", kLevel, true, false, 1.0},
    {"level_section_newton_reduced", "rt_level", kLevel, true, false, 1.0, Case::Option::Reduced},
};

// The constant exists for its initialiser, which registers the rows before main runs. It must
// follow kCases, which it reads. Capturing c by reference is sound because the table has static
// storage and outlives the registration.
const int kRegistered = [] {
  for (const Case& c : kCases)
    benchmark::RegisterBenchmark((std::string("BlockEngineStep/") + c.label).c_str(),
                                 [&c](benchmark::State& s) { run(s, c); });
  return 0;
}();

}  // namespace
