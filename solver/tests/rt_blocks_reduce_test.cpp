// Reduction of a block's linear sub-network: an exact elimination, so a
// reduced engine follows the unreduced one to rounding on every node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "rt_blocks_fixtures.hpp"
#include "solver/rt_blocks.hpp"
#include "solver/rt_update.hpp"

namespace {

using solver::BlockEngine;
using solver::BlockSpec;

constexpr double kDt = 1.0 / 48000.0;

using Case = rt_test::EngineCase;

solver::ElabParams params_for(const Case& c) { return rt_test::case_params(c); }

BlockEngine build(const Case& c, bool reduce) {
  const auto circuit = rt_test::load_circuit(c.netlist);
  auto e = solver::rt_blocks_build(circuit, params_for(c), c.specs, kDt, 0.5, 1, reduce);
  if (!e) {
    ADD_FAILURE() << c.netlist << ": " << e.error();
    return {};
  }
  return std::move(*e);
}

const std::vector<BlockSpec> kOpamp = {
    {{}, "stage1", {"in", "fb1", "o1", "U1_x1"}, {{"o1", 10000.0, "m2"}}, false},
    {{}, "stage2", {"m2", "out", "U1_x7"}, {}, false}};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"rt_clipper", {{{}, "clip", {"in", "out"}, {}, false}}, false, 4.0},
      {"rt_diode_ladder", {{{}, "all", {"in", "n1", "n2", "clip", "out"}, {}, false}}, false, 4.0},
      {"rt_diode_ladder",
       {{{}, "rc", {"in", "n1", "n2"}, {{"n2", 2200.0, "clip"}}, false},
        {{}, "clip", {"clip", "out"}, {}, false}},
       false, 6.0},
      {"rt_opamp", kOpamp, false, 1.0},
      {"rt_opamp", kOpamp, true, 1.0},
      {"rt_level",
       {{{},
         "section",
         {"in", "fb1", "o1", "U1_x1", "lv", "m2", "o2", "U1_x7", "m3", "o3", "U1_x8", "f1", "p4",
          "out", "U1_x14"},
         {},
         false}},
       true, 1.0},
  };
  return all;
}

// Largest difference over all nodes and samples, relative to the largest
// node magnitude seen (at least 1 V).
double run_both(BlockEngine& plain, BlockEngine& reduced, std::size_t samples, double amplitude,
                bool jumps) {
  double worst = 0.0, peak = 1.0;
  for (std::size_t k = 0; k < samples; ++k) {
    double a = amplitude * std::sin(2.0 * std::numbers::pi * 700.0 * static_cast<double>(k) * kDt);
    if (jumps && k % 400 == 200) a = -3.0 * a;
    solver::rt_blocks_step_ab(plain, a, 0.0);
    solver::rt_blocks_step_ab(reduced, a, 0.0);
    for (std::size_t n = 0; n < plain.x.size(); ++n) {
      peak = std::max(peak, std::abs(plain.x[n]));
      worst = std::max(worst, std::abs(plain.x[n] - reduced.x[n]));
    }
  }
  return worst / peak;
}

std::size_t eliminated_nodes(const BlockEngine& e) {
  std::size_t count = 0;
  for (const auto& b : e.blocks)
    if (b.reduced) count += b.reduced->eliminated_count;
  return count;
}

// The elimination is exact, so the Newton iterates agree to rounding. Only
// the diode fixtures are also driven with jumps: there a line search on
// the reduced residual may backtrack where the full one, whose merit
// includes the predicted (inconsistent) eliminated nodes, takes the whole
// first step.
TEST(BlockReduction, ReducedEngineFollowsTheUnreducedOne) {
  for (const Case& c : cases()) {
    BlockEngine plain = build(c, false);
    BlockEngine reduced = build(c, true);
    ASSERT_EQ(plain.blocks.size(), reduced.blocks.size());
    EXPECT_GT(eliminated_nodes(reduced), 0u) << c.netlist;
    const bool diodes = std::string(c.netlist).find("clip") != std::string::npos ||
                        std::string(c.netlist).find("diode") != std::string::npos;
    EXPECT_LT(run_both(plain, reduced, 3000, c.amplitude, diodes), 1e-12) << c.netlist;
  }
}

TEST(BlockReduction, LinearBlocksAreNeverReducedAndStepBitForBit) {
  const Case linear[] = {{"rt_rc", {{{}, "rc", {"in", "out"}, {}, false}}},
                         {"rt_ladder",
                          {{{}, "b1", {"in", "n1"}, {{"n1", 1000.0, "n2"}}, false},
                           {{}, "b2", {"n2"}, {{"n2", 1000.0, "n3"}}, true},
                           {{}, "b3", {"n3"}, {{"n3", 5000.0, ""}}, false}}}};
  for (const Case& c : linear) {
    BlockEngine plain = build(c, false);
    BlockEngine reduced = build(c, true);
    EXPECT_TRUE(reduced.reduce);
    EXPECT_EQ(eliminated_nodes(reduced), 0u);
    EXPECT_EQ(run_both(plain, reduced, 500, 1.0, true), 0.0) << c.netlist;
  }
}

TEST(BlockReduction, RefusedTogetherWithSwitchTopology) {
  const auto circuit = rt_test::load_circuit("rt_rc");
  solver::ElabParams p = rt_test::fixture_params();
  p.sw_topology = true;
  const std::vector<BlockSpec> specs = {{{}, "rc", {"in", "out"}, {}, false}};
  auto e = solver::rt_blocks_new_reduced(circuit, p, specs, kDt, 1);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "blok rc: redukcia bloku nejde spolu s kontrolou topológie (`sw_topology`)");
}

// Every Schur set is the elimination of the block's conductances at its
// step scale: with x_e = back_q·(−back_p·x_k) the full conductance matrix
// (companions at g·s) gives zero on the eliminated rows and s·x_k on the
// kept ones. Checked by plain matrix products against the block's elements.
TEST(BlockReduction, SchurSetsEliminateTheConductancesAtEveryStepScale) {
  const Case& c = cases()[1];
  BlockEngine e = build(c, true);
  const solver::SolverBlock& block = e.blocks[0];
  ASSERT_TRUE(block.reduced);
  const solver::ReducedNetwork& r = *block.reduced;
  const std::size_t n = block.unknowns(), m = r.kept_count, ne = r.eliminated_count;
  const std::vector<double> xk = [&] {
    std::vector<double> v;
    for (std::size_t i = 0; i < m; ++i) v.push_back(0.3 + 0.7 * static_cast<double>(i));
    return v;
  }();
  for (std::size_t si = 0; si < solver::kStepScales; ++si) {
    const double scale = static_cast<double>(1u << si);
    std::vector<double> g(n * n, 0.0);
    auto stamp = [&](std::uint64_t a, std::uint64_t b, double v) {
      if (a) g[(a - 1) * n + a - 1] += v;
      if (b) g[(b - 1) * n + b - 1] += v;
      if (a && b) g[(a - 1) * n + b - 1] -= v, g[(b - 1) * n + a - 1] -= v;
    };
    for (std::size_t i = 0; i < block.system.elements.size(); ++i)
      if (const auto* res = block.system.elements[i].get_if<solver::el::R>())
        stamp(res->a, res->b, r.companion_mask[i] ? 0.0 : res->g);
    for (const auto& comp : block.companions) stamp(comp.a, comp.b, comp.g * scale);
    for (const auto node : r.back_nodes) g[(node - 1) * n + node - 1] += 1e-9;

    const solver::SchurSet& set = r.schur[si];
    std::vector<double> x(n, 0.0), inner(ne, 0.0);
    for (std::size_t i = 0; i < m; ++i) x[r.kept_nodes[i] - 1] = xk[i];
    for (std::size_t i = 0; i < ne; ++i)
      for (std::size_t k = 0; k < m; ++k) inner[i] -= set.back_p[i * m + k] * xk[k];
    for (std::size_t i = 0; i < ne; ++i)
      for (std::size_t k = 0; k < ne; ++k) x[r.back_nodes[i] - 1] += set.back_q[i * ne + k] * inner[k];
    for (std::size_t row = 0; row < n; ++row) {
      double gx = 0.0;
      for (std::size_t col = 0; col < n; ++col) gx += g[row * n + col] * x[col];
      const auto kept = std::ranges::find(r.kept_nodes, row + 1);
      double want = 0.0;
      if (kept != r.kept_nodes.end()) {
        const std::size_t i = static_cast<std::size_t>(kept - r.kept_nodes.begin());
        for (std::size_t k = 0; k < m; ++k) want += set.s[i * m + k] * xk[k];
      }
      // tolerance: rounding of sums of conductances up to ~1 S times volts
      EXPECT_NEAR(gx, want, 1e-12) << "scale " << scale << " row " << row;
    }
  }
}

TEST(BlockReduction, SourcesLoadTheSchurMatrixOnlyWhenTheScaleChanges) {
  BlockEngine e = build(cases()[0], true);
  solver::SolverBlock& block = e.blocks[0];
  solver::ReducedNetwork& r = *block.reduced;
  ASSERT_TRUE(solver::reduce_linear_subnetwork(r, block.system, block.companions));
  EXPECT_EQ(r.loaded_scale, solver::kNoScale);
  solver::block_load_sources(r, block.system);
  EXPECT_EQ(r.loaded_scale, 0u);
  EXPECT_EQ(r.system.linear_part->matrix, r.schur[0].s);
  r.system.linear_part->matrix[0] = 42.0;  // marks whether a second call copies
  solver::block_load_sources(r, block.system);
  EXPECT_EQ(r.system.linear_part->matrix[0], 42.0);
  r.scale_index = 2;
  solver::block_load_sources(r, block.system);
  EXPECT_EQ(r.system.linear_part->matrix, r.schur[2].s);
}

// The sub-step ladder of a reduced block (scales 2, 4, 8) ends at the
// unreduced block's solution to the Newton tolerance.
TEST(BlockReduction, SubStepsOfAReducedBlockReachTheSameSolution) {
  const Case& c = cases()[1];
  BlockEngine plain = build(c, false);
  BlockEngine reduced = build(c, true);
  for (BlockEngine* e : {&plain, &reduced}) {
    e->blocks[0].max_newton_iterations = 2;
    e->blocks[0].no_fallback = true;
  }
  double worst = 0.0;
  for (std::size_t k = 0; k < 400; ++k) {
    const double a = (k / 50) % 2 ? 6.0 : -6.0;
    solver::rt_blocks_step_ab(plain, a, 0.0);
    solver::rt_blocks_step_ab(reduced, a, 0.0);
    for (std::size_t n = 0; n < plain.x.size(); ++n)
      worst = std::max(worst, std::abs(plain.x[n] - reduced.x[n]));
  }
  EXPECT_GT(reduced.blocks[0].fallbacks, 0u);
  EXPECT_EQ(reduced.blocks[0].failures, 0u);
  EXPECT_EQ(reduced.blocks[0].reduced->scale_index, 0u);
  EXPECT_LT(worst, 1e-4);  // a few Newton tolerances (1e-5 V per step)
}

TEST(BlockReduction, ResetAndUpdateInPlaceKeepBothEnginesTogether) {
  const Case& c = cases()[5];  // rt_level: the level potentiometer RV1
  const auto circuit = rt_test::load_circuit(c.netlist);
  solver::ElabParams p = params_for(c);
  BlockEngine plain = build(c, false);
  BlockEngine reduced = build(c, true);
  EXPECT_LT(run_both(plain, reduced, 300, 1.0, false), 1e-12);
  p.pots["RV1"] = 0.2;
  ASSERT_TRUE(solver::rt_blocks_update(plain, circuit, p, c.specs));
  ASSERT_TRUE(solver::rt_blocks_update(reduced, circuit, p, c.specs));
  ASSERT_TRUE(reduced.blocks[0].reduced);
  EXPECT_LT(run_both(plain, reduced, 300, 1.0, false), 1e-12);
  // the real-time road: a bound potentiometer recomputes the Schur sets
  auto bind_plain = solver::rt_blocks_bind_value(plain, circuit, p, c.specs, "RV1");
  auto bind_reduced = solver::rt_blocks_bind_value(reduced, circuit, p, c.specs, "RV1");
  ASSERT_TRUE(bind_plain && bind_reduced);
  solver::rt_blocks_set_pot(plain, *bind_plain, 0.9);
  solver::rt_blocks_set_pot(reduced, *bind_reduced, 0.9);
  EXPECT_LT(run_both(plain, reduced, 300, 1.0, false), 1e-12);
  solver::rt_blocks_reset(plain);
  solver::rt_blocks_reset(reduced);
  EXPECT_EQ(plain.x, reduced.x);
  EXPECT_LT(run_both(plain, reduced, 300, 1.0, false), 1e-12);
}

// Device noise reaches the devices of a reduced block (their copies in the
// reduced system) and the resistor noise sources it eliminates.
TEST(BlockReduction, DeviceNoiseIsTheSameReducedOrNot) {
  for (const std::size_t index : {std::size_t{1}, std::size_t{4}}) {
    const Case& c = cases()[index];
    const auto circuit = rt_test::load_circuit(c.netlist);
    solver::ElabParams p = params_for(c);
    p.noise_on = true;
    auto plain = solver::rt_blocks_build(circuit, p, c.specs, kDt, 0.5, 1, false);
    auto reduced = solver::rt_blocks_build(circuit, p, c.specs, kDt, 0.5, 1, true);
    ASSERT_TRUE(plain && reduced) << c.netlist;
    solver::rt_blocks_set_noise(*plain, true, 7);
    solver::rt_blocks_set_noise(*reduced, true, 7);
    ASSERT_GT(eliminated_nodes(*reduced), 0u);
    EXPECT_LT(run_both(*plain, *reduced, 500, 0.0, false), 1e-12) << c.netlist;
    EXPECT_GT(std::abs(plain->x[plain->x.size() - 2]) + std::abs(plain->x.back()), 0.0);
  }
}

// The device bypass works on the reduced system's devices: both engines
// skip the same evaluations, before and after an update in place.
TEST(BlockReduction, BypassActsOnTheReducedDevices) {
  const Case& c = cases()[1];
  const auto circuit = rt_test::load_circuit(c.netlist);
  BlockEngine plain = build(c, false);
  BlockEngine reduced = build(c, true);
  solver::rt_blocks_set_bypass(plain, 1e-3);
  solver::rt_blocks_set_bypass(reduced, 1e-3);
  ASSERT_FALSE(reduced.blocks[0].reduced->system.bypass_cache.empty());
  EXPECT_LT(run_both(plain, reduced, 500, 1.0, false), 1e-12);
  solver::ElabParams p = params_for(c);
  p.r_values["R3"] = 3300.0;
  ASSERT_TRUE(solver::rt_blocks_update(plain, circuit, p, c.specs));
  ASSERT_TRUE(solver::rt_blocks_update(reduced, circuit, p, c.specs));
  EXPECT_LT(run_both(plain, reduced, 500, 1.0, false), 1e-12);
}

}  // namespace
