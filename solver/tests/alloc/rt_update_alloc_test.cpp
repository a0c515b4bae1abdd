// The level control's real-time road: moving a bound potentiometer through
// many positions, with samples stepped between the moves as the plug-in
// does, allocates nothing, in Newton and in switch mode (with the LU cache,
// whose models each move drops and the following samples factor again).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "alloc_guard/counting_alloc.hpp"
#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/rt_blocks.hpp"
#include "solver/rt_update.hpp"

namespace {

using solver::BlockSpec;

const std::vector<BlockSpec> kLevelSpecs = {
    {{}, "pre", {"in", "fb1", "o1", "U1_x1", "lv"}, {}, false},
    {{}, "post", {"m2", "o2", "U1_x7", "m3", "o3", "U1_x8", "f1", "p4", "out", "U1_x14"}, {}, false}};

class PotMoves : public ::testing::TestWithParam<bool> {};

TEST_P(PotMoves, BoundPotentiometerAllocatesNothing) {
  const bool switch_mode = GetParam();
  auto circuit = solver::circuit_from_file(std::string(ZEL_TEST_DATA) + "/rt_level.net");
  ASSERT_TRUE(circuit) << circuit.error();
  solver::ElabParams p = solver::ElabParams::make();
  p.input_net_a = "in";
  p.input_net_b = "inb";
  p.rails.clear();
  p.two_stage_opamps = true;
  if (switch_mode) {
    p.opamp_kdb = 0.0;
    p.sw_topology = true;
  }
  p.pots["RV1"] = 0.5;
  auto engine = solver::rt_blocks_new(*circuit, p, kLevelSpecs, 1.0 / 96000.0);
  ASSERT_TRUE(engine) << engine.error();
  solver::rt_blocks_set_lu_cache(*engine, 128);
  solver::rt_blocks_set_max_topology_passes(*engine, 32);
  auto binding = solver::rt_blocks_bind_value(*engine, *circuit, p, kLevelSpecs, "RV1");
  ASSERT_TRUE(binding) << binding.error();
  ASSERT_FALSE(binding->targets.empty());

  const double w = 2.0 * std::numbers::pi * 440.0 / 96000.0;
  std::size_t k = 0;
  const auto run = [&](std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i, ++k)
      solver::rt_blocks_step_ab(*engine, 0.6 * std::sin(w * static_cast<double>(k)), 0.0);
  };
  run(256);  // topologies met once are in the cache before counting

  alloc_guard::AllocScope scope;
  for (int move = 0; move < 400; ++move) {
    const double level = 0.5 + 0.49 * std::sin(0.05 * move);
    solver::rt_blocks_set_pot(*engine, *binding, 1.0 - level);
    run(32);
  }
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_TRUE(solver::rt_blocks_all_finite(*engine));
}

INSTANTIATE_TEST_SUITE_P(Modes, PotMoves, ::testing::Values(false, true),
                         [](const auto& param) { return std::string(param.param ? "switch" : "newton"); });

}  // namespace
