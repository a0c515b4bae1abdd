// The block engine's options keep stepping allocation-free: reduced blocks
// (the sub-step ladder switches their Schur sets), split assembly, Jacobian
// reuse, device noise, bypass and the fast exponential, and a bound
// potentiometer moved on a reduced or split engine.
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

// Each value selects one configuration in build, and the parameterised test runs all fixtures
// under each.
enum class Option { Reduced, Split, Reuse, NoiseBypassFastExp };

struct Fixture {
  const char* netlist;
  std::vector<BlockSpec> specs;
  bool two_stage;
};

// Must stay defined before kFixtures, which copies it: objects at namespace scope in one file are
// initialised in order of definition.
const std::vector<BlockSpec> kLevelSpecs = {
    {{},
     "section",
     {"in", "fb1", "o1", "U1_x1", "lv", "m2", "o2", "U1_x7", "m3", "o3", "U1_x8", "f1", "p4", "out",
      "U1_x14"},
     {},
     false}};

// OptionPotMoves picks the rt_level entry by its index, 3, so new fixtures belong at the end.
const Fixture kFixtures[] = {
    {"rt_clipper", {{{}, "clip", {"in", "out"}, {}, false}}, false},
    {"rt_diode_ladder",
     {{{}, "rc", {"in", "n1", "n2"}, {{"n2", 2200.0, "clip"}}, false},
      {{}, "clip", {"clip", "out"}, {}, true}},
     false},
    {"rt_opamp",
     {{{}, "stage1", {"in", "fb1", "o1", "U1_x1"}, {{"o1", 10000.0, "m2"}}, false},
      {{}, "stage2", {"m2", "out", "U1_x7"}, {}, false}},
     false},
    {"rt_level", kLevelSpecs, true},
};

// A load failure is recorded and an empty circuit returned, since a fatal assertion cannot be used
// in a function that returns a value.
solver::Circuit load(const char* name) {
  auto c = solver::circuit_from_file(std::string(ZEL_TEST_DATA) + "/" + name + ".net");
  if (!c) ADD_FAILURE() << c.error();
  return c ? std::move(*c) : solver::Circuit{};
}

// Used both to build an engine and to bind a potentiometer to it, so that the two calls can be
// given matching parameters.
solver::ElabParams params(bool two_stage, bool noise) {
  solver::ElabParams p = solver::ElabParams::make();
  p.input_net_a = "in";
  p.input_net_b = "inb";
  p.rails.clear();
  p.two_stage_opamps = two_stage;
  p.opamp_kdb = 0.0;
  p.noise_on = noise;
  return p;
}

solver::BlockEngine build(const Fixture& f, Option option) {
  const auto circuit = load(f.netlist);
  // Noise is requested twice: here through the parameters the engine is built from, and again on
  // the finished engine in the switch below.
  const bool noise = option == Option::NoiseBypassFastExp;
  auto e = solver::rt_blocks_build(circuit, params(f.two_stage, noise), f.specs, 1.0 / 48000.0,
                                   0.5, 2, option == Option::Reduced);
  if (!e) {
    ADD_FAILURE() << f.netlist << ": " << e.error();
    return {};
  }
  switch (option) {
    // Nothing is left to set, because reduction was already chosen by the last argument of
    // rt_blocks_build.
    case Option::Reduced: break;
    case Option::Split: solver::rt_blocks_set_split_linear(*e, true); break;
    case Option::Reuse: solver::rt_blocks_set_jacobian_reuse(*e, true, 0.001, 8); break;
    case Option::NoiseBypassFastExp:
      solver::rt_blocks_set_noise(*e, true, 3);
      solver::rt_blocks_set_bypass(*e, 1e-4);
      solver::rt_blocks_set_fast_exp(*e, true);
      break;
  }
  return std::move(*e);
}

// Drives one engine through 4000 samples of a 700 Hz sine at 48 kHz, with disturbances placed so
// that ordinary steps, recovery and budgeted steps all fall inside the caller's AllocScope.
void hard_samples(solver::BlockEngine& engine) {
  for (std::size_t k = 0; k < 4000; ++k) {
    double a = 4.0 * std::sin(2.0 * std::numbers::pi * 700.0 * static_cast<double>(k) / 48000.0);
    if (k % 400 == 200) a = -3.0 * a;  // jumps: Newton, sub-steps
    if (k == 2000) a = std::nan("");   // a failed sample: the whole ladder
    solver::rt_blocks_step_ab(engine, a, 0.0);
    // Runs after the step, so the sample following the NaN meets the state it left before the
    // reset clears the way.
    if (k == 2001) solver::rt_blocks_reset(engine);
    // Set after the step as well, so the budget applies from sample 3001 to the end.
    if (k == 3000) solver::rt_blocks_set_budget(engine, solver::IterationBudget{8.0, 16.0});
  }
}

class OptionSteps : public ::testing::TestWithParam<Option> {};

TEST_P(OptionSteps, SteppingAllocatesNothing) {
  for (const Fixture& f : kFixtures) {
    solver::BlockEngine engine = build(f, GetParam());
    std::uint64_t ladder_before = 0;
    // Fallbacks counted before the run form the baseline, so those from building do not pass for
    // work done while stepping.
    for (const auto& b : engine.blocks) ladder_before += b.fallbacks;
    alloc_guard::AllocScope scope;
    hard_samples(engine);
    EXPECT_EQ(scope.allocations(), 0u) << f.netlist;
    EXPECT_TRUE(solver::rt_blocks_all_finite(engine)) << f.netlist;
    std::uint64_t ladder = 0;
    for (const auto& b : engine.blocks) ladder += b.fallbacks + b.failures;
    // The ladder must have been used during the run; otherwise a zero allocation count would say
    // nothing about it.
    EXPECT_GT(ladder, ladder_before) << f.netlist;
  }
}

INSTANTIATE_TEST_SUITE_P(Options, OptionSteps,
                         ::testing::Values(Option::Reduced, Option::Split, Option::Reuse,
                                           Option::NoiseBypassFastExp));

// A level move on a reduced block recomputes its Schur sets; on a split
// block the stored conductances are refilled in their storage.
TEST(OptionPotMoves, BoundPotentiometerAllocatesNothing) {
  for (const Option option : {Option::Reduced, Option::Split}) {
    const Fixture& f = kFixtures[3];
    const auto circuit = load(f.netlist);
    solver::BlockEngine engine = build(f, option);
    // The parameters repeat what build used for this fixture: two-stage op-amps on, and noise off
    // because neither option here asks for it.
    auto binding = solver::rt_blocks_bind_value(engine, circuit, params(true, false), f.specs, "RV1");
    ASSERT_TRUE(binding) << binding.error();
    // These steps come before the scope opens, so only stepping and pot moves on an already
    // running engine are measured.
    for (std::size_t k = 0; k < 100; ++k) solver::rt_blocks_step_ab(engine, 0.1, 0.0);
    alloc_guard::AllocScope scope;
    for (std::size_t k = 0; k < 2000; ++k) {
      // Moves the pot on every 64th sample, 32 times in all. The position stays between 0.1 and
      // 0.9, clear of both end stops: k = 0 gives 0.5 and k = 64 gives about 0.74.
      if (k % 64 == 0) solver::rt_blocks_set_pot(engine, *binding, 0.5 + 0.4 * std::sin(0.01 * static_cast<double>(k)));
      solver::rt_blocks_step_ab(engine, 0.5 * std::sin(0.05 * static_cast<double>(k)), 0.0);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    // A zero count alone would not show that the engine survived the moves, so its state is
    // checked too.
    EXPECT_TRUE(solver::rt_blocks_all_finite(engine));
  }
}

}  // namespace
