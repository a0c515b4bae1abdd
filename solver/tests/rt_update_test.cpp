// Update in place of block engines: an updated engine must step exactly as a
// fresh engine built with the new parameters and given the same state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "rt_blocks_fixtures.hpp"
#include "solver/rt_blocks.hpp"
#include "solver/rt_update.hpp"

namespace {

using solver::BlockEngine;
using solver::BlockSpec;
using solver::ElabParams;

constexpr double kDt = 1.0 / 96000.0;

struct Fixture {
  solver::Circuit circuit;
  std::vector<BlockSpec> specs;
};

BlockEngine build(const Fixture& f, const ElabParams& params) {
  auto engine = solver::rt_blocks_new(f.circuit, params, f.specs, kDt);
  if (!engine) {
    ADD_FAILURE() << engine.error();
    return {};
  }
  return std::move(*engine);
}

// Every value that stepping changes, so that `to` continues exactly as
// `from` would with its own elements.
void copy_state(const BlockEngine& from, BlockEngine& to) {
  to.x = from.x;
  to.x_prev = from.x_prev;
  to.x_prev2 = from.x_prev2;
  to.period_x = from.period_x;
  to.period_x_prev = from.period_x_prev;
  to.sample_counter = from.sample_counter;
  ASSERT_EQ(from.blocks.size(), to.blocks.size());
  for (std::size_t i = 0; i < from.blocks.size(); ++i) {
    const solver::SolverBlock& a = from.blocks[i];
    solver::SolverBlock& b = to.blocks[i];
    b.x = a.x;
    b.x_prev = a.x_prev;
    b.x_saved = a.x_saved;
    b.x_pred = a.x_pred;
    ASSERT_EQ(a.companions.size(), b.companions.size());
    for (std::size_t k = 0; k < a.companions.size(); ++k) b.companions[k].history = a.companions[k].history;
    b.port_values = a.port_values;
    b.port_values_prev = a.port_values_prev;
    b.input_values = a.input_values;
    b.residual = a.residual;
    b.skipped = a.skipped;
    b.newton.limit_mem = a.newton.limit_mem;
  }
}

// The circuit of every block; the currents of the companion and port
// sources are state, loaded from the histories and inputs at each step.
void expect_same_elements(const BlockEngine& a, const BlockEngine& b) {
  ASSERT_EQ(a.blocks.size(), b.blocks.size());
  for (std::size_t i = 0; i < a.blocks.size(); ++i) {
    const auto& ea = a.blocks[i].system.elements;
    const auto& eb = b.blocks[i].system.elements;
    ASSERT_EQ(ea.size(), eb.size()) << a.blocks[i].name;
    for (std::size_t k = 0; k < ea.size(); ++k) {
      if (ea[k].kind() == solver::ElementKind::Isrc && eb[k].kind() == solver::ElementKind::Isrc) continue;
      EXPECT_EQ(solver::fmt_element(ea[k]), solver::fmt_element(eb[k])) << a.blocks[i].name << " " << k;
    }
  }
}

double drive(std::size_t k) {
  const double t = static_cast<double>(k) * kDt;
  return 0.4 * std::sin(2.0 * std::numbers::pi * 1100.0 * t) +
         0.2 * std::sin(2.0 * std::numbers::pi * 90.0 * t);
}

// Steps both engines and compares every node value, sample for sample.
void expect_same_steps(BlockEngine& a, BlockEngine& b, std::size_t from, std::size_t count,
                       double tolerance) {
  for (std::size_t k = from; k < from + count; ++k) {
    solver::rt_blocks_step_ab(a, drive(k), 0.0);
    solver::rt_blocks_step_ab(b, drive(k), 0.0);
    for (std::size_t n = 0; n < a.x.size(); ++n) {
      if (tolerance == 0.0) {
        ASSERT_EQ(a.x[n], b.x[n]) << "sample " << k << " node " << n;
      } else {
        ASSERT_NEAR(a.x[n], b.x[n], tolerance) << "sample " << k << " node " << n;
      }
    }
  }
}

// --- the level section: four op-amp stages around a level potentiometer ---

Fixture level_fixture() {
  return {rt_test::load_circuit("rt_level"),
          {{{}, "pre", {"in", "fb1", "o1", "U1_x1", "lv"}, {}, false},
           {{}, "post", {"m2", "o2", "U1_x7", "m3", "o3", "U1_x8", "f1", "p4", "out", "U1_x14"}, {}, false}}};
}

struct Mode {
  const char* label;
  bool switch_mode;
};

ElabParams level_params(const Mode& mode, double level) {
  ElabParams p = rt_test::fixture_params();
  p.two_stage_opamps = true;
  if (mode.switch_mode) {
    p.opamp_kdb = 0.0;
    p.sw_topology = true;
  }
  p.pots["RV1"] = level;
  return p;
}

class LevelUpdate : public ::testing::TestWithParam<Mode> {};

TEST_P(LevelUpdate, PotSweepEqualsAFreshEngineWithTheSameState) {
  const Fixture f = level_fixture();
  BlockEngine e = build(f, level_params(GetParam(), 0.3));
  if (GetParam().switch_mode) solver::rt_blocks_set_lu_cache(e, 16);
  std::size_t k = 0;
  for (; k < 200; ++k) solver::rt_blocks_step_ab(e, drive(k), 0.0);
  for (const double level : {0.35, 0.5, 0.9, 0.05, 0.999, 0.0}) {
    const ElabParams p = level_params(GetParam(), level);
    BlockEngine fresh = build(f, p);
    copy_state(e, fresh);
    const auto status = solver::rt_blocks_update(e, f.circuit, p, f.specs);
    ASSERT_TRUE(status) << status.error();
    expect_same_elements(e, fresh);
    expect_same_steps(e, fresh, k, 64, 0.0);
    k += 64;
    if (HasFatalFailure()) return;
  }
  for (const auto& block : e.blocks) EXPECT_EQ(block.switch_mode, GetParam().switch_mode);
}

TEST_P(LevelUpdate, BoundPotEqualsTheFullUpdate) {
  const Fixture f = level_fixture();
  const ElabParams start = level_params(GetParam(), 0.3);
  BlockEngine full = build(f, start);
  for (std::size_t k = 0; k < 100; ++k) solver::rt_blocks_step_ab(full, drive(k), 0.0);
  BlockEngine fast = full;
  auto binding = solver::rt_blocks_bind_value(fast, f.circuit, start, f.specs, "RV1");
  ASSERT_TRUE(binding) << binding.error();
  // the two track resistors, both in the first block
  ASSERT_EQ(binding->targets.size(), 2u);
  EXPECT_EQ(binding->blocks, std::vector<std::uint32_t>{0});

  std::size_t k = 100;
  for (const double level : {0.31, 0.7, 1.5, -0.2, std::numeric_limits<double>::quiet_NaN(), 0.45}) {
    const auto status = solver::rt_blocks_update(full, f.circuit, level_params(GetParam(), level), f.specs);
    ASSERT_TRUE(status) << status.error();
    solver::rt_blocks_set_pot(fast, binding.value(), level);
    expect_same_elements(full, fast);
    // The full update drops the factored switch models of every block, the
    // bound one only those of the block it changed: a block that keeps its
    // model solves with factors of the same matrix, up to rounding.
    expect_same_steps(full, fast, k, 32, GetParam().switch_mode ? 1e-12 : 0.0);
    k += 32;
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, LevelUpdate,
                         ::testing::Values(Mode{"newton", false}, Mode{"switch", true}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(BindValue, ResistorAndNoise) {
  const Fixture f{rt_test::load_circuit("rt_divider"), {{{}, "div", {"in", "out"}, {}, false}}};
  ElabParams p = rt_test::fixture_params();
  p.noise_on = true;
  BlockEngine full = build(f, p);
  BlockEngine fast = full;
  auto binding = solver::rt_blocks_bind_value(fast, f.circuit, p, f.specs, "R2");
  ASSERT_TRUE(binding) << binding.error();
  ASSERT_EQ(binding->targets.size(), 2u);  // the conductance and its thermal noise
  EXPECT_EQ(binding->targets[0].role, solver::RtValueRole::Track1);
  EXPECT_EQ(binding->targets[1].role, solver::RtValueRole::Noise1);
  p.r_values["R2"] = 1500.0;
  ASSERT_TRUE(solver::rt_blocks_update(full, f.circuit, p, f.specs));
  EXPECT_TRUE(solver::rt_blocks_set_resistance(fast, *binding, 1500.0));
  expect_same_elements(full, fast);
  // a resistance that no elaboration would accept changes nothing
  EXPECT_FALSE(solver::rt_blocks_set_resistance(fast, *binding, 0.0));
  EXPECT_FALSE(solver::rt_blocks_set_resistance(fast, *binding, std::numeric_limits<double>::infinity()));
  expect_same_elements(full, fast);
}

TEST(BindValue, Refusals) {
  const Fixture f = level_fixture();
  const ElabParams p = level_params({"newton", false}, 0.5);
  const BlockEngine e = build(f, p);
  const auto missing = solver::rt_blocks_bind_value(e, f.circuit, p, f.specs, "RV9");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "RV9: súčiastka neexistuje");
  const auto cap = solver::rt_blocks_bind_value(e, f.circuit, p, f.specs, "C7");
  ASSERT_FALSE(cap);
  EXPECT_EQ(cap.error(), "C7: nie je potenciometer ani rezistor");
  // an engine of another circuit
  const Fixture other{rt_test::load_circuit("rt_divider"), {{{}, "div", {"in", "out"}, {}, false}}};
  const auto foreign = solver::rt_blocks_bind_value(build(other, rt_test::fixture_params()), f.circuit,
                                                    p, f.specs, "RV1");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "RV1: motor nezodpovedá obvodu");
}

// --- switches: changed nodes and changed element counts ---

Fixture spdt_fixture(std::vector<BlockSpec> specs) {
  return {rt_test::load_circuit("rt_spdt"), std::move(specs)};
}

const std::vector<BlockSpec> kSpdtWhole = {{{}, "all", {"in", "s", "p1", "p3", "p4"}, {}, false}};

ElabParams spdt_params(bool sw_topology, std::uint8_t sw1, std::uint8_t sw2 = 0) {
  ElabParams p = rt_test::fixture_params();
  p.sw_topology = sw_topology;
  p.switches["SW1"] = sw1;
  p.switches["SW2"] = sw2;
  return p;
}

class SpdtFlip : public ::testing::TestWithParam<bool> {};

// The thrown switch connects s to p1, a position the engine's pattern never
// held: without a new analysis the block would factor a matrix that lacks
// it and give a plainly wrong result.
TEST_P(SpdtFlip, ThrownSwitchIsSolvedLikeAFreshEngine) {
  const bool sw_topology = GetParam();
  const Fixture f = spdt_fixture(kSpdtWhole);
  BlockEngine e = build(f, spdt_params(sw_topology, 0));
  std::size_t k = 0;
  for (; k < 300; ++k) solver::rt_blocks_step_ab(e, drive(k), 0.0);
  std::vector<double> history(solver::rt_blocks_companion_count(e));
  solver::rt_blocks_get_companion_states(e, history);

  for (const int position : {1, 0, 1}) {
    const ElabParams p = spdt_params(sw_topology, static_cast<std::uint8_t>(position));
    BlockEngine fresh = build(f, p);
    copy_state(e, fresh);
    const auto status = solver::rt_blocks_update(e, f.circuit, p, f.specs);
    ASSERT_TRUE(status) << status.error();
    expect_same_elements(e, fresh);
    // the flip is a re-stamp: capacitor histories and node values stay
    std::vector<double> kept(history.size());
    solver::rt_blocks_get_companion_states(e, kept);
    solver::rt_blocks_get_companion_states(fresh, history);
    EXPECT_EQ(kept, history);
    // different factorisation orders round differently
    expect_same_steps(e, fresh, k, 200, 1e-12);
    k += 200;
    solver::rt_blocks_get_companion_states(e, history);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(SwTopology, SpdtFlip, ::testing::Values(false, true),
                         [](const auto& param) { return std::string(param.param ? "on" : "off"); });

TEST(Update, StructureChangeRebuildsFromPresentValues) {
  const Fixture f = spdt_fixture({{{}, "a", {"in", "s"}, {}, false}, {{}, "b", {"p1", "p3", "p4"}, {}, false}});
  BlockEngine e = build(f, spdt_params(false, 0));
  for (std::size_t k = 0; k < 150; ++k) solver::rt_blocks_step_ab(e, drive(k), 0.0);
  const std::vector<double> before = e.x;
  const std::vector<double> a_dc = e.blocks[0].x_dc;
  const std::size_t b_elements = e.blocks[1].system.elements.size();

  // SW2 closes: block b gets one more element (and its sw_topology is taken
  // from the new parameters); block a only gets new values
  const ElabParams closed = spdt_params(true, 0, 1);
  ASSERT_TRUE(solver::rt_blocks_update(e, f.circuit, closed, f.specs));
  const solver::SolverBlock& a = e.blocks[0];
  const solver::SolverBlock& b = e.blocks[1];
  EXPECT_FALSE(a.sw_topology);
  EXPECT_EQ(a.x_dc, a_dc);
  EXPECT_TRUE(b.sw_topology);
  EXPECT_EQ(b.name, "b");
  EXPECT_EQ(b.system.elements.size(), b_elements + 1);
  for (const auto& [global, local] : b.outputs) {
    EXPECT_EQ(b.x_dc[local - 1], before[global]);
    EXPECT_EQ(b.x[local - 1], before[global]);
  }
  // companions start without a net current
  for (const auto& c : b.companions) {
    const double va = c.a == 0 ? 0.0 : b.x[c.a - 1];
    const double vb = c.b == 0 ? 0.0 : b.x[c.b - 1];
    EXPECT_EQ(c.history, c.g * (va - vb));
  }
  EXPECT_EQ(e.x, before);
  for (std::size_t k = 150; k < 300; ++k) ASSERT_TRUE(solver::rt_blocks_step_ab(e, drive(k), 0.0));
}

TEST(Update, FailingBlockLeavesTheEngineSteppable) {
  const Fixture f = spdt_fixture({{{}, "a", {"in", "s"}, {}, false},
                                  {{}, "b", {"p1"}, {}, false},
                                  {{}, "c", {"p3", "p4"}, {}, false}});
  BlockEngine e = build(f, spdt_params(false, 0));
  for (std::size_t k = 0; k < 100; ++k) solver::rt_blocks_step_ab(e, drive(k), 0.0);
  const auto p1 = solver::rt_blocks_node_index(e, "p1");
  ASSERT_TRUE(p1);
  solver::rt_blocks_add_at_node(e, *p1, std::numeric_limits<double>::quiet_NaN());
  const std::size_t b_elements = e.blocks[1].system.elements.size();
  const std::size_t c_elements = e.blocks[2].system.elements.size();

  // Throwing SW1 moves its contact into block b, which must be rebuilt from a
  // faulted (non-finite) state: that block's update fails, block a before it
  // is updated (R1 = 2k), b and c stay as they were.
  ElabParams p = spdt_params(false, 1);
  p.r_values["R1"] = 2000.0;
  const auto status = solver::rt_blocks_update(e, f.circuit, p, f.specs);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "blok b: hodnoty uzlov nie sú konečné");
  EXPECT_EQ(e.blocks[0].system.elements[0].as<solver::el::R>().g, 1.0 / 2000.0);
  EXPECT_EQ(e.blocks[1].system.elements.size(), b_elements);
  EXPECT_EQ(e.blocks[2].system.elements.size(), c_elements);

  // the fault reset brings every node back; everything steps on
  solver::rt_blocks_reset(e);
  for (std::size_t k = 0; k < 200; ++k) ASSERT_TRUE(solver::rt_blocks_step_ab(e, drive(k), 0.0));
  EXPECT_TRUE(solver::rt_blocks_all_finite(e));
  // and the same update now succeeds
  ASSERT_TRUE(solver::rt_blocks_update(e, f.circuit, p, f.specs));
  EXPECT_GT(e.blocks[1].system.elements.size(), b_elements);
  EXPECT_LT(e.blocks[2].system.elements.size(), c_elements);
}

TEST(Update, ErrorsBeforeAnyBlockLeaveTheEngineUntouched) {
  const Fixture f = spdt_fixture(kSpdtWhole);
  BlockEngine e = build(f, spdt_params(false, 0));
  const std::size_t elements = e.blocks[0].system.elements.size();
  ElabParams p = spdt_params(false, 1);
  p.input_net_a = "nowhere";
  const auto status = solver::rt_blocks_update(e, f.circuit, p, f.specs);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "model: uzol bloku");
  EXPECT_EQ(e.blocks[0].system.elements.size(), elements);
  EXPECT_EQ(e.blocks[0].system.elements[2].as<solver::el::R>().b,
            build(f, spdt_params(false, 0)).blocks[0].system.elements[2].as<solver::el::R>().b);
}

TEST(AddAtNode, ShiftsAnOwnedNodeWithoutCapacitorCurrent) {
  const Fixture f{rt_test::load_circuit("rt_rc"), {{{}, "rc", {"in", "out"}, {}, false}}};
  BlockEngine e = build(f, rt_test::fixture_params());
  for (std::size_t k = 0; k < 20; ++k) solver::rt_blocks_step_ab(e, 1.0, 0.0);
  const std::uint64_t out = solver::rt_blocks_node_index(e, "out").value();
  const solver::Companion c0 = e.blocks[0].companions[0];
  const double v0 = e.blocks[0].x[c0.a - 1];
  const BlockEngine before = e;

  solver::rt_blocks_add_at_node(e, out, 0.25);
  const solver::SolverBlock& b = e.blocks[0];
  const solver::Companion& c = b.companions[0];
  // the companion current g·v − history is unchanged
  EXPECT_NEAR(c.g * b.x[c.a - 1] - c.history, c0.g * v0 - c0.history, 1e-12);
  EXPECT_EQ(e.x[out], before.x[out] + 0.25);
  EXPECT_EQ(e.x_prev[out], before.x_prev[out] + 0.25);
  EXPECT_EQ(e.x_prev2[out], before.x_prev2[out] + 0.25);
  EXPECT_EQ(e.x_dc, before.x_dc);
  EXPECT_EQ(b.x_dc, before.blocks[0].x_dc);
  EXPECT_EQ(b.residual, std::numeric_limits<double>::infinity());

  // owned by no block, or outside the engine: nothing happens
  BlockEngine untouched = before;
  solver::rt_blocks_add_at_node(untouched, solver::rt_blocks_node_index(e, "inb").value(), 1.0);
  solver::rt_blocks_add_at_node(untouched, 1000, 1.0);
  EXPECT_EQ(untouched.x, before.x);
  EXPECT_EQ(untouched.blocks[0].x, before.blocks[0].x);
  EXPECT_EQ(untouched.blocks[0].companions[0].history, before.blocks[0].companions[0].history);
}

}  // namespace
