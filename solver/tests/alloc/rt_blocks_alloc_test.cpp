// The block engine's per-sample step allocates nothing once the engine is
// built: every fixture, with samples hard enough to reach the Newton ladder
// (jumps, a non-finite input) and, in switch mode, topology changes that
// fill the LU cache.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "counting_alloc.hpp"
#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/rt_blocks.hpp"

namespace {

using solver::BlockSpec;

struct Fixture {
  const char* netlist;
  std::vector<BlockSpec> specs;
  // Also decides whether the test expects several factorisations and cache entries.
  bool two_stage_switch;  // OpAmp2 with kdb 0 in switch mode, cache 128
};

solver::BlockEngine build(const Fixture& f) {
  auto circuit = solver::circuit_from_file(std::string(ZEL_TEST_DATA) + "/" + f.netlist + ".net");
  if (!circuit) ADD_FAILURE() << circuit.error();
  solver::ElabParams p = solver::ElabParams::make();
  p.input_net_a = "in";
  p.input_net_b = "inb";
  p.rails.clear();
  if (f.two_stage_switch) {
    p.two_stage_opamps = true;
    p.opamp_kdb = 0.0;
    p.sw_topology = true;
  }
  auto engine = solver::rt_blocks_new(*circuit, p, f.specs, 1.0 / 48000.0);
  if (!engine) {
    // A fatal assertion needs a function returning void, so the failure is recorded and an empty
    // engine returned.
    ADD_FAILURE() << f.netlist << ": " << engine.error();
    return {};
  }
  // Both settings are made before the caller opens its AllocScope, so any storage they take is not
  // counted.
  solver::rt_blocks_set_lu_cache(*engine, 128);
  solver::rt_blocks_set_max_topology_passes(*engine, 32);
  return std::move(*engine);
}

TEST(BlockEngineAllocations, SteppingAllocatesNothing) {
  // Shared by two fixtures on the same netlist, one with the switch settings and one without. Net
  // m2 ends the first block's link and is listed among the second block's nets.
  const std::vector<BlockSpec> opamp = {
      {{}, "stage1", {"in", "fb1", "o1", "U1_x1"}, {{"o1", 10000.0, "m2"}}, false},
      {{}, "stage2", {"m2", "out", "U1_x7"}, {}, false}};
  const Fixture fixtures[] = {
      {"rt_rc", {{{}, "rc", {"in", "out"}, {}, false}}, false},
      {"rt_lc", {{{}, "lc", {"in", "out", "L1_xl"}, {}, false}}, false},
      {"rt_clipper", {{{}, "clip", {"in", "out"}, {}, false}}, false},
      {"rt_opamp", opamp, true},
      {"rt_opamp", opamp, false},
      {"rt_ladder",
       {{{}, "b1", {"in", "n1"}, {{"n1", 1000.0, "n2"}}, false},
        {{}, "b2", {"n2"}, {{"n2", 1000.0, "n3"}}, true},
        {{}, "b3", {"n3"}, {{"n3", 5000.0, ""}}, false}},
       false},
  };
  for (const Fixture& f : fixtures) {
    solver::BlockEngine engine = build(f);
    // Starts without a budget; the loop sets one after sample 4000, so stepping is measured both
    // ways in one scope.
    solver::rt_blocks_set_budget(engine, std::nullopt);
    alloc_guard::AllocScope scope;
    for (std::size_t k = 0; k < 6000; ++k) {
      double a = 4.0 * std::sin(2.0 * std::numbers::pi * 700.0 * static_cast<double>(k) / 48000.0);
      // One sample in 400 is flipped and tripled: at k = 200 the sine is at 330 degrees, so a goes
      // from -2 to 6 for that sample alone.
      if (k % 400 == 200) a = -3.0 * a;  // jumps: Newton, sub-steps
      if (k == 3000) a = std::nan("");   // a failed sample: the whole ladder
      solver::rt_blocks_step_ab(engine, a, 0.0);
      // The reset follows the step, so one finite sample is still run on the state the NaN left
      // behind.
      if (k == 3001) solver::rt_blocks_reset(engine);
      if (k == 4000) solver::rt_blocks_set_budget(engine, solver::IterationBudget{8.0, 16.0});
    }
    EXPECT_EQ(scope.allocations(), 0u) << f.netlist;
    EXPECT_TRUE(solver::rt_blocks_all_finite(engine)) << f.netlist;
    std::uint64_t ladder = 0, factorizations = 0;
    for (const auto& b : engine.blocks) {
      ladder += b.fallbacks + b.failures;
      factorizations += b.switch_factorizations;
    }
    // Without this check a run that never left the easy path would pass the allocation test while
    // proving little. Linear engines are exempt.
    if (!solver::rt_blocks_is_linear(engine)) {
      EXPECT_GT(ladder, 0u) << f.netlist;
    }
    if (f.two_stage_switch) {
      // More than one factorisation and cache entry shows that the cache was really being filled,
      // not just reused from a single topology.
      EXPECT_GT(factorizations, 1u) << f.netlist;
      EXPECT_GT(engine.blocks[0].lu_cache_filled, 1u) << f.netlist;
    }
  }
}

}  // namespace
