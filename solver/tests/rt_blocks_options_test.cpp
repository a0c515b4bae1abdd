// Engine options that leave the circuit as it is: split assembly and
// Jacobian reuse against the full assembly, and device noise against the
// thermal noise a resistor must leave on a capacitor.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "rt_blocks_fixtures.hpp"
#include "solver/rt_blocks.hpp"
#include "solver/rt_linearise.hpp"
#include "solver/rt_update.hpp"

namespace {

using solver::BlockEngine;
using solver::BlockSpec;

constexpr double kDt = 1.0 / 48000.0;

using Case = rt_test::EngineCase;

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"rt_clipper", {{{}, "clip", {"in", "out"}, {}, false}}, false, 4.0},
      {"rt_diode_ladder",
       {{{}, "rc", {"in", "n1", "n2"}, {{"n2", 2200.0, "clip"}}, false},
        {{}, "clip", {"clip", "out"}, {}, false}},
       false, 6.0},
      {"rt_opamp",
       {{{}, "stage1", {"in", "fb1", "o1", "U1_x1"}, {{"o1", 10000.0, "m2"}}, false},
        {{}, "stage2", {"m2", "out", "U1_x7"}, {}, false}},
       true, 1.0},
      {"rt_level",
       {{{},
         "section",
         {"in", "fb1", "o1", "U1_x1", "lv", "m2", "o2", "U1_x7", "m3", "o3", "U1_x8", "f1", "p4",
          "out", "U1_x14"},
         {},
         false}},
       false, 1.0},
  };
  return all;
}

BlockEngine build(const Case& c, bool noise = false) {
  const auto circuit = rt_test::load_circuit(c.netlist);
  solver::ElabParams p = rt_test::case_params(c);
  p.noise_on = noise;
  auto e = solver::rt_blocks_new(circuit, p, c.specs, kDt);
  if (!e) {
    ADD_FAILURE() << c.netlist << ": " << e.error();
    return {};
  }
  return std::move(*e);
}

double drive(std::size_t k, double amplitude) {
  return amplitude * std::sin(2.0 * std::numbers::pi * 900.0 * static_cast<double>(k) * kDt);
}

// Largest node difference over the run, relative to the largest node value.
double run_both(BlockEngine& a, BlockEngine& b, double amplitude, std::size_t samples) {
  double worst = 0.0, peak = 1.0;
  for (std::size_t k = 0; k < samples; ++k) {
    solver::rt_blocks_step_ab(a, drive(k, amplitude), 0.0);
    solver::rt_blocks_step_ab(b, drive(k, amplitude), 0.0);
    for (std::size_t n = 0; n < a.x.size(); ++n) {
      peak = std::max(peak, std::abs(a.x[n]));
      worst = std::max(worst, std::abs(a.x[n] - b.x[n]));
    }
  }
  return worst / peak;
}

TEST(BlockOptions, OptionsOffStepBitForBit) {
  for (const Case& c : cases()) {
    BlockEngine plain = build(c);
    BlockEngine toggled = build(c);
    solver::rt_blocks_set_split_linear(toggled, true);
    solver::rt_blocks_set_jacobian_reuse(toggled, true, 0.001, 8);
    solver::rt_blocks_set_split_linear(toggled, false);
    solver::rt_blocks_set_jacobian_reuse(toggled, false, 0.001, 8);
    solver::rt_blocks_set_noise(toggled, false, 0);
    solver::rt_blocks_set_fast_exp(toggled, false);
    EXPECT_EQ(run_both(plain, toggled, c.amplitude, 1000), 0.0) << c.netlist;
  }
}

// The stored conductances are the resistors' stamps summed in another
// order: the same solution to rounding.
TEST(BlockOptions, SplitAssemblyMatchesTheFullAssembly) {
  for (const Case& c : cases()) {
    BlockEngine plain = build(c);
    BlockEngine split = build(c);
    solver::rt_blocks_set_split_linear(split, true);
    std::size_t in_use = 0;
    for (const auto& b : split.blocks) {
      if (b.linear) {
        EXPECT_FALSE(b.linear_part_mode);
        continue;
      }
      EXPECT_TRUE(b.linear_part_mode && b.linear_part_ready) << b.name;
      in_use += b.linear_part_ready;
      // the stored matrix holds gmin and every resistor once
      EXPECT_EQ(b.linear_part_row_starts.size(), b.unknowns() + 1);
    }
    EXPECT_GT(in_use, 0u) << c.netlist;
    EXPECT_LT(run_both(plain, split, c.amplitude, 2000), 1e-12) << c.netlist;
  }
}

// The stored conductances follow the element values: an update in place
// and a bound potentiometer move refill them.
TEST(BlockOptions, SplitAssemblyFollowsUpdatesAndPotMoves) {
  const Case& c = cases()[3];  // rt_level, RV1
  const auto circuit = rt_test::load_circuit(c.netlist);
  BlockEngine plain = build(c);
  BlockEngine split = build(c);
  solver::rt_blocks_set_split_linear(split, true);
  const auto summary = solver::rt_blocks_block_summary(split);
  EXPECT_TRUE(summary[0].linear_part_in_use);
  EXPECT_EQ(summary[0].linear_part_entries, split.blocks[0].linear_part_entries.size());
  EXPECT_GT(summary[0].linear_part_entries, split.blocks[0].unknowns());
  EXPECT_LT(run_both(plain, split, c.amplitude, 200), 1e-12);

  solver::ElabParams p = rt_test::case_params(c);
  p.pots["RV1"] = 0.15;
  ASSERT_TRUE(solver::rt_blocks_update(plain, circuit, p, c.specs));
  ASSERT_TRUE(solver::rt_blocks_update(split, circuit, p, c.specs));
  EXPECT_TRUE(split.blocks[0].linear_part_ready);
  EXPECT_LT(run_both(plain, split, c.amplitude, 200), 1e-12);

  auto bind_plain = solver::rt_blocks_bind_value(plain, circuit, p, c.specs, "RV1");
  auto bind_split = solver::rt_blocks_bind_value(split, circuit, p, c.specs, "RV1");
  ASSERT_TRUE(bind_plain && bind_split);
  solver::rt_blocks_set_pot(plain, *bind_plain, 0.8);
  solver::rt_blocks_set_pot(split, *bind_split, 0.8);
  EXPECT_LT(run_both(plain, split, c.amplitude, 200), 1e-12);
}

// A solve with the held factorization is a chord step; the one-step
// acceptance and the Newton behind it keep the solution within the Newton
// tolerance of the fully factored one.
TEST(BlockOptions, JacobianReuseStaysOnTheSolution) {
  for (const Case& c : cases()) {
    BlockEngine plain = build(c);
    BlockEngine reuse = build(c);
    solver::rt_blocks_set_jacobian_reuse(reuse, true, 0.001, 8);
    const double rel = run_both(plain, reuse, c.amplitude, 2000);
    std::uint64_t reused = 0;
    for (const auto& b : reuse.blocks) {
      reused += b.reuse_solves;
      EXPECT_EQ(b.lu_reuse, !b.linear) << b.name;
    }
    EXPECT_GT(reused, 0u) << c.netlist;
    EXPECT_LT(rel, 1e-4) << c.netlist;
  }
}

TEST(BlockOptions, ReuseAndSplitStayOffWhereTheyDoNotApply) {
  const auto circuit = rt_test::load_circuit("rt_opamp");
  solver::ElabParams p = rt_test::fixture_params();
  p.two_stage_opamps = true;
  p.opamp_kdb = 0.0;
  p.sw_topology = true;
  auto e = solver::rt_blocks_new(circuit, p, cases()[2].specs, kDt);
  ASSERT_TRUE(e);
  solver::rt_blocks_set_split_linear(*e, true);
  solver::rt_blocks_set_jacobian_reuse(*e, true, 0.001, 8);
  for (const auto& b : e->blocks) {
    ASSERT_TRUE(b.switch_mode);
    EXPECT_FALSE(b.linear_part_mode);
    EXPECT_FALSE(b.lu_reuse);
  }
  auto r = solver::rt_blocks_new_reduced(rt_test::load_circuit("rt_clipper"),
                                         rt_test::fixture_params(), cases()[0].specs, kDt, 1);
  ASSERT_TRUE(r && r->blocks[0].reduced);
  solver::rt_blocks_set_split_linear(*r, true);
  solver::rt_blocks_set_jacobian_reuse(*r, true, 0.001, 8);
  EXPECT_FALSE(r->blocks[0].linear_part_mode);
  EXPECT_FALSE(r->blocks[0].lu_reuse);
}

// Thermal noise of R1 (1k; the 100 ohm source resistance is noiseless) on
// the capacitor of the RC fixture. Its noise current x (variance
// s2·fs/2, s2 = 4kT/R1) enters the trapezoidal recursion
//   v_k = (h_k − c·x_k)/(A + g),  h_{k+1} = ρ·h_k − q·x_k,
// (A: R1 and gmin seen from "out" with "in" eliminated, g = 2C/dt,
// c = (Gs + gmin)/(G1 + Gs + gmin), ρ = (g − A)/(g + A), q = 2g·c/(A + g)),
// whose stationary variance is (q²σ²/(1 − ρ²) + c²σ²)/(A + g)². Close to
// kT/C·R1/(R1 + Rs) at this corner (1.4 kHz). 2·10⁵ correlated samples
// (time constant ≈ 5 samples) estimate it to about 1 %.
TEST(BlockOptions, DeviceNoiseLeavesKtOverCOnTheCapacitor) {
  const Case rc{"rt_rc", {{{}, "rc", {"in", "out"}, {}, false}}};
  BlockEngine e = build(rc, /*noise=*/true);
  solver::rt_blocks_set_noise(e, true, 12345);
  EXPECT_EQ(e.blocks[0].noise_gain, 1.0);
  const std::uint64_t out = *solver::rt_blocks_node_index(e, "out");
  for (std::size_t k = 0; k < 2000; ++k) solver::rt_blocks_step_ab(e, 0.0, 0.0);
  double sum = 0.0, sum2 = 0.0;
  constexpr std::size_t kSamples = 200000;
  for (std::size_t k = 0; k < kSamples; ++k) {
    solver::rt_blocks_step_ab(e, 0.0, 0.0);
    sum += e.x[out];
    sum2 += e.x[out] * e.x[out];
  }
  const double mean = sum / kSamples;
  const double variance = sum2 / kSamples - mean * mean;
  const double four_kt = 1.6567788e-20, g1 = 1e-3, gs = 1e-2, gmin = 1e-9, cap = 100e-9;
  const double sigma2 = four_kt * g1 * 0.5 / kDt;
  const double s_in = g1 + gs + gmin;
  const double a = g1 - g1 * g1 / s_in + gmin;
  const double g = 2.0 * cap / kDt;
  const double c = (gs + gmin) / s_in;
  const double rho = (g - a) / (g + a), q = 2.0 * g * c / (a + g);
  const double expected = (q * q * sigma2 / (1.0 - rho * rho) + c * c * sigma2) / ((a + g) * (a + g));
  EXPECT_NEAR(variance / expected, 1.0, 0.03);
  EXPECT_NEAR(expected / (four_kt / 4.0 / cap * 1000.0 / 1100.0), 1.0, 0.1);

  // off: the draws are silenced and the output decays back to 0
  solver::rt_blocks_set_noise(e, false, 0);
  EXPECT_EQ(e.blocks[0].noise_gain, 0.0);
  for (std::size_t k = 0; k < 5000; ++k) solver::rt_blocks_step_ab(e, 0.0, 0.0);
  EXPECT_LT(std::abs(e.x[out]), 1e-12);
}

TEST(BlockOptions, NoiseSeedsPerBlock) {
  BlockEngine e = build(cases()[1]);
  const std::uint64_t built0 = e.blocks[0].noise_seed;
  solver::rt_blocks_set_noise(e, true, 0);  // seed 0 keeps nonzero seeds
  EXPECT_EQ(e.blocks[0].noise_seed, built0);
  solver::rt_blocks_set_noise(e, true, 9);
  for (std::size_t i = 0; i < e.blocks.size(); ++i)
    EXPECT_EQ(e.blocks[i].noise_seed,
              ((i + 1) * 0xBF58476D1CE4E5B9ULL ^ 9 * 0x9E3779B97F4A7C15ULL) | 1);
  EXPECT_TRUE(std::isinf(e.blocks[0].residual));
}

}  // namespace
