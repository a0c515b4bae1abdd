// The block engine on small fixture circuits, against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "rt_blocks_fixtures.hpp"
#include "solver/rt_blocks.hpp"

namespace {

using solver::BlockEngine;
using solver::BlockSpec;

constexpr double kFs = 48000.0;
constexpr double kDt = 1.0 / kFs;

BlockEngine build(const std::string& name, const std::vector<BlockSpec>& specs,
                  const solver::ElabParams& params = rt_test::fixture_params(),
                  std::uint64_t decimation = 1) {
  const auto circuit = rt_test::load_circuit(name);
  auto engine = solver::rt_blocks_build(circuit, params, specs, kDt, 0.5, decimation, false);
  if (!engine) {
    ADD_FAILURE() << name << ": " << engine.error();
    return {};
  }
  return std::move(*engine);
}

double node(const BlockEngine& e, const char* name) { return solver::rt_blocks_node_value(e, name); }

double test_input(std::size_t k) {
  const double t = static_cast<double>(k) * kDt;
  return (k >= 10 ? 0.7 : 0.0) + 0.5 * std::sin(2.0 * std::numbers::pi * 1234.0 * t);
}

TEST(BlockEngine, RcMatchesTrapezoidalRecursion) {
  BlockEngine e = build("rt_rc", {{{}, "rc", {"in", "out"}, {}, false}});
  ASSERT_EQ(e.blocks.size(), 1u);
  EXPECT_TRUE(e.blocks[0].linear);

  // The circuit the solver sees: source a behind 100 ohm into "in", 1k to
  // "out", 100 nF to ground, and the assembly's 1e-9 S from each node to
  // ground. Eliminating "in": C·dv/dt = A·v + B·a, which the trapezoidal rule
  // integrates as v1 = ((C/dt + A/2)·v0 + B/2·(a0 + a1)) / (C/dt - A/2).
  const double gs = 0.01, g1 = 1e-3, gmin = 1e-9, c = 100e-9;
  const double s = gs + g1 + gmin;
  const double a_coef = g1 * (g1 / s - 1.0) - gmin;
  const double b_coef = g1 * gs / s;
  double v = 0.0, a0 = 0.0;
  double worst = 0.0;
  for (std::size_t k = 0; k < 4000; ++k) {
    const double a1 = test_input(k);
    ASSERT_TRUE(solver::rt_blocks_step_ab(e, a1, 0.0));
    v = ((c / kDt + a_coef / 2.0) * v + b_coef / 2.0 * (a0 + a1)) / (c / kDt - a_coef / 2.0);
    a0 = a1;
    worst = std::max(worst, std::abs(node(e, "out") - v));
  }
  EXPECT_LT(worst, 1e-12);
}

TEST(BlockEngine, GyratorLcRingsAtTheBilinearMappedFrequency) {
  BlockEngine e = build("rt_lc", {{{}, "lc", {"in", "out", "L1_xl"}, {}, false}});
  // Parallel RLC: L = 10 mH (the gyrator's internal capacitor L·g²), C = 100
  // nF, fed through 10k plus the 100 ohm source. The trapezoidal rule maps
  // each analog pole s to z = (1 + sT/2)/(1 - sT/2); the ringing advances by
  // arg z per sample, which for f0 ≈ 5 kHz at 48 kHz is several percent
  // below the analog frequency.
  const double r = 10100.0, l = 0.01, c = 100e-9;
  const std::complex<double> s = -1.0 / (2.0 * r * c) +
                                 std::complex<double>(0.0, 1.0) *
                                     std::sqrt(1.0 / (l * c) - 1.0 / std::pow(2.0 * r * c, 2));
  const std::complex<double> z = (1.0 + s * kDt / 2.0) / (1.0 - s * kDt / 2.0);
  const double f_digital = std::arg(z) / (2.0 * std::numbers::pi * kDt);
  const double f_analog = s.imag() / (2.0 * std::numbers::pi);

  // a unit step; the inductor returns "out" to 0, so it rings about 0 (the
  // first 600 samples, while the ringing is far above what gmin leaves)
  std::vector<double> crossings;
  double prev = node(e, "out");
  for (std::size_t k = 1; k < 600; ++k) {
    ASSERT_TRUE(solver::rt_blocks_step_ab(e, 1.0, 0.0));
    const double v = node(e, "out");
    if (k > 2 && (prev < 0.0) != (v < 0.0))
      crossings.push_back(static_cast<double>(k - 1) + prev / (prev - v));
    prev = v;
  }
  ASSERT_GT(crossings.size(), 100u);
  const double half_periods = static_cast<double>(crossings.size() - 1);
  const double f_measured = half_periods / (2.0 * (crossings.back() - crossings.front()) * kDt);
  EXPECT_NEAR(f_measured / f_digital, 1.0, 2e-4);
  EXPECT_GT(std::abs(f_measured / f_analog - 1.0), 0.02);
}

// Everything of a block that a step may change and a failure must restore.
struct BlockState {
  std::vector<double> x, x_saved, histories;
  std::vector<std::string> elements;
  bool operator==(const BlockState&) const = default;
};

void PrintTo(const BlockState& s, std::ostream* os) {
  *os << "x:";
  for (double v : s.x) *os << ' ' << v;
  *os << " saved:";
  for (double v : s.x_saved) *os << ' ' << v;
  *os << " histories:";
  for (double v : s.histories) *os << ' ' << v;
  for (const auto& e : s.elements) *os << "\n  " << e;
}

// The companions' source elements are working copies of their histories,
// loaded before every solve; `sources` also keeps them and the port sources.
BlockState state_of(const solver::SolverBlock& b, bool sources) {
  BlockState s{b.x, b.x_saved, {}, {}};
  std::vector<bool> skip(b.system.elements.size(), false);
  for (const auto& c : b.companions) {
    s.histories.push_back(c.history);
    skip[c.source_element] = !sources;
  }
  for (const auto& p : b.port_sources) skip[p.element] = !sources;
  for (std::size_t i = 0; i < b.system.elements.size(); ++i)
    if (!skip[i]) s.elements.push_back(solver::fmt_element(b.system.elements[i]));
  return s;
}

std::vector<BlockSpec> clipper_specs() { return {{{}, "clip", {"in", "out"}, {}, false}}; }

TEST(BlockEngine, ResetRestoresTheDcStateToTheBit) {
  BlockEngine e = build("rt_clipper", clipper_specs());
  const std::vector<double> x_dc = e.x;
  const BlockState fresh = state_of(e.blocks[0], true);
  std::vector<double> first_run;
  for (std::size_t k = 0; k < 300; ++k) {
    solver::rt_blocks_step_ab(e, 3.0 * test_input(k), 0.0);
    first_run.push_back(node(e, "out"));
  }
  // a fault: non-finite input, then the reset the plug-in does
  solver::rt_blocks_step_ab(e, std::nan(""), 0.0);
  solver::rt_blocks_reset(e);
  EXPECT_EQ(e.x, x_dc);
  EXPECT_EQ(e.x_prev, x_dc);
  EXPECT_EQ(e.sample_counter, 0u);
  EXPECT_EQ(state_of(e.blocks[0], true), fresh);
  EXPECT_EQ(e.blocks[0].port_values, e.blocks[0].port_values_prev);
  for (std::size_t k = 0; k < 300; ++k) {
    solver::rt_blocks_step_ab(e, 3.0 * test_input(k), 0.0);
    ASSERT_EQ(node(e, "out"), first_run[k]) << "sample " << k;
  }
}

TEST(BlockEngine, FailedStepLeavesTheBlockAsItStarted) {
  for (const char* name : {"rt_clipper", "rt_rc"}) {
    BlockEngine e = build(name, clipper_specs());
    for (std::size_t k = 0; k < 100; ++k) solver::rt_blocks_step_ab(e, test_input(k), 0.0);
    const BlockState before = state_of(e.blocks[0], false);
    const std::uint64_t failures = e.blocks[0].failures;
    EXPECT_FALSE(solver::rt_blocks_step_ab(e, std::nan(""), 0.0)) << name;
    // the port sources keep this sample's (non-finite) input; nothing else moved
    BlockState after = state_of(e.blocks[0], false);
    after.x_saved = before.x_saved;
    EXPECT_EQ(after, before) << name;
    EXPECT_EQ(e.blocks[0].failures, failures + 1) << name;
    EXPECT_TRUE(std::isinf(e.blocks[0].residual));
    EXPECT_TRUE(solver::rt_blocks_all_finite(e));
  }
}

// Largest difference at n3 between a split ladder and the whole circuit in
// one block, over 100 ms of a 100 Hz sine, and the whole circuit's swing.
std::pair<double, double> ladder_error(bool slow_middle, std::uint64_t decimation) {
  // Each resistor between two blocks lives in the later block; the earlier
  // one sees its current through a load to the far node.
  const std::vector<BlockSpec> split = {{{}, "b1", {"in", "n1"}, {{"n1", 1000.0, "n2"}}, false},
                                        {{}, "b2", {"n2"}, {{"n2", 1000.0, "n3"}}, slow_middle},
                                        {{}, "b3", {"n3"}, {{"n3", 5000.0, ""}}, false}};
  const std::vector<BlockSpec> whole = {
      {{}, "all", {"in", "n1", "n2", "n3"}, {{"n3", 5000.0, ""}}, false}};
  BlockEngine e = build("rt_ladder", split, rt_test::fixture_params(), decimation);
  BlockEngine ref = build("rt_ladder", whole);
  EXPECT_EQ(e.blocks.size(), 3u);
  double worst = 0.0, swing = 0.0;
  for (std::size_t k = 0; k < 4800; ++k) {
    const double a = std::sin(2.0 * std::numbers::pi * 100.0 * static_cast<double>(k) * kDt);
    const double n2_before = e.x[4];
    EXPECT_TRUE(solver::rt_blocks_step_ab(e, a, 0.0));
    EXPECT_TRUE(solver::rt_blocks_step_ab(ref, a, 0.0));
    if (slow_middle && k % decimation != 0) {
      EXPECT_EQ(e.x[4], n2_before) << "slow block stepped at sample " << k;
    }
    worst = std::max(worst, std::abs(node(e, "n3") - node(ref, "n3")));
    swing = std::max(swing, std::abs(node(ref, "n3")));
  }
  return {worst, swing};
}

TEST(BlockEngine, ThreeBlockLadderWithLoadsAndASlowBlock) {
  // Every block at the full rate: the ports see later blocks through the
  // linear extrapolation from the last two samples only.
  const auto [fast_error, swing] = ladder_error(false, 2);
  EXPECT_GT(swing, 0.1);
  EXPECT_LT(fast_error, 1.2e-3 * swing);

  // The middle block at half the rate with twice the step: b3 reads its node
  // as written, held over the period, which delays it by about a sample:
  // an error of about ω·dt (1.3 % at 100 Hz) of the swing.
  const auto [slow_error, slow_swing] = ladder_error(true, 2);
  EXPECT_LT(slow_error, 0.02 * slow_swing);
  EXPECT_GT(slow_error, fast_error);

  BlockEngine e =
      build("rt_ladder", {{{}, "b", {"n3", "n2", "n1", "in"}, {}, true}}, rt_test::fixture_params(), 4);
  EXPECT_EQ(e.blocks[0].dt, 4.0 * kDt);
  EXPECT_EQ(e.slow_nodes, (std::vector<std::uint64_t>{1, 3, 4, 5}));
}

TEST(BlockEngine, DecimationZeroStepsLikeDecimationOne) {
  const std::vector<BlockSpec> specs = {{{}, "b", {"n3", "n2", "n1", "in"}, {}, true}};
  BlockEngine zero = build("rt_ladder", specs, rt_test::fixture_params(), 0);
  BlockEngine one = build("rt_ladder", specs, rt_test::fixture_params(), 1);
  EXPECT_EQ(zero.decimation, 1u);
  EXPECT_EQ(zero.blocks[0].dt, kDt);
  for (std::size_t k = 0; k < 50; ++k) {
    ASSERT_TRUE(solver::rt_blocks_step_ab(zero, test_input(k), 0.0));
    ASSERT_TRUE(solver::rt_blocks_step_ab(one, test_input(k), 0.0));
    ASSERT_EQ(zero.x, one.x) << "sample " << k;
  }
}

TEST(BlockEngine, LookupsAndOptions) {
  BlockEngine e = build("rt_rc", {{{}, "rc", {"in", "out"}, {}, false}});
  EXPECT_EQ(solver::rt_blocks_node_index(e, "out"), std::optional<std::uint64_t>(3));
  EXPECT_FALSE(solver::rt_blocks_node_index(e, "nope"));
  EXPECT_EQ(solver::rt_blocks_node_value(e, "nope"), 0.0);
  const auto values = solver::rt_blocks_node_values(e);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].first, "GND");
  EXPECT_EQ(values[3].first, "out");
  EXPECT_TRUE(solver::rt_blocks_is_linear(e));

  solver::rt_blocks_set_budget(e, solver::IterationBudget{-5.0, 0.5});
  ASSERT_TRUE(e.budget);
  EXPECT_EQ(e.budget->refill, 0.0);
  EXPECT_EQ(e.budget->cap, 1.0);
  EXPECT_EQ(e.budget_left, 1.0);
  solver::rt_blocks_set_budget(e, std::nullopt);
  EXPECT_FALSE(e.budget);

  solver::rt_blocks_set_block_max_junction_step(e, "other", 1.0);
  EXPECT_EQ(e.blocks[0].max_junction_step, 0.002);
  solver::rt_blocks_set_block_max_junction_step(e, "rc", 1.0);
  EXPECT_EQ(e.blocks[0].max_junction_step, 1.0);

  std::vector<double> states(solver::rt_blocks_companion_count(e));
  solver::rt_blocks_get_companion_states(e, states);
  states[0] = 1e-3;
  solver::rt_blocks_set_companion_states(e, states);
  EXPECT_EQ(e.blocks[0].companions[0].history, 1e-3);
}

TEST(BlockEngineDeathTest, CompanionStatesCheckTheirLength) {
  BlockEngine e = build("rt_rc", {{{}, "rc", {"in", "out"}, {}, false}});
  std::vector<double> wrong(solver::rt_blocks_companion_count(e) - 1);
  EXPECT_DEATH(solver::rt_blocks_get_companion_states(e, wrong), "wrong number of states");
  EXPECT_DEATH(solver::rt_blocks_set_companion_states(e, wrong), "wrong number of states");
}

TEST(BlockEngine, CompanionStatesTakeALongerBuffer) {
  BlockEngine e = build("rt_rc", {{{}, "rc", {"in", "out"}, {}, false}});
  const std::size_t n = solver::rt_blocks_companion_count(e);
  std::vector<double> roomy(n + 2, -7.0);
  solver::rt_blocks_get_companion_states(e, roomy);
  EXPECT_EQ(roomy[n], -7.0);
  roomy[0] = 2e-3;
  solver::rt_blocks_set_companion_states(e, roomy);
  EXPECT_EQ(e.blocks[0].companions[0].history, 2e-3);
}

}  // namespace
