// The whole-circuit engine against the trapezoidal recursion of an RC, an
// ngspice transient, the block engine on the same fixtures, and its own
// reset, failure, rebuild and lookup behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "ngspice_op.hpp"
#include "ngspice_tran.hpp"
#include "rt_blocks_fixtures.hpp"
#include "solver/companion.hpp"
#include "solver/rt_blocks.hpp"
#include "solver/rt_whole.hpp"

namespace {

using solver::BlockSpec;
using solver::WholeEngine;

// Each engine test loads a named fixture circuit, builds an engine at its DC state through build,
// feeds it samples with rt_step_ab or a sibling call, then reads node values by name or the
// engine's own fields. The expected values come from a hand-written formula, a second solver, or a
// copy or fresh build of the same engine. State lives in the engine, so the order of copying,
// stepping and resetting is part of what a test checks. The last test works on bare companions
// without an engine.
constexpr double kDt = 1.0 / 48000.0;
constexpr double kGminTol = 5e-6;  // 1e-9 S from every node against kilohms

// A failed build is recorded as a test failure and an empty engine is returned, because the ASSERT
// macros cannot be used in a function that returns a value. The caller carries on, so later
// failures in the same test may just follow from this one.
WholeEngine build(const solver::Circuit& circuit, const solver::ElabParams& params, double dt = kDt) {
  auto e = solver::rt_new(circuit, params, dt);
  if (!e) {
    ADD_FAILURE() << e.error();
    return {};
  }
  return std::move(*e);
}

// Sample k is taken at (k + 1)·dt, the end of the step it drives, since the engine starts from its
// DC state at time zero. Sample 0 is therefore already non-zero.
double sine(double amplitude, double hz, double dt, std::size_t k) {
  return amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(k + 1) * dt);
}

solver::ElabParams opamp_params() {
  solver::ElabParams p = rt_test::fixture_params();
  p.two_stage_opamps = true;
  p.opamp_kdb = 0.0;
  return p;
}

TEST(WholeEngine, RcMatchesTheTrapezoidalRecursion) {
  const auto circuit = rt_test::load_circuit("rt_rc");
  WholeEngine e = build(circuit, rt_test::fixture_params());
  // Half a step over the time constant, with 1100 Ω being the 100 Ω source plus the 1 kΩ resistor:
  // 20.83 µs / (2 · 110 µs) ≈ 0.0947.
  const double a = kDt / (2.0 * 1100.0 * 100e-9);
  double v = 0.0, u_prev = 0.0;
  for (std::size_t k = 0; k < 400; ++k) {
    const double u = sine(1.0, 2000.0, kDt, k);
    ASSERT_TRUE(solver::rt_step_ab(e, u, 0.0));
    // Solves v' − v = a·((u + u_prev) − (v' + v)) for the new v'. The first sample has u ≈ 0.2588
    // and both old values zero, giving 0.0947 · 0.2588 / 1.0947 ≈ 0.0224 V.
    v = ((1.0 - a) * v + a * (u + u_prev)) / (1.0 + a);
    u_prev = u;
    EXPECT_NEAR(solver::rt_node_value(e, "out"), v, kGminTol) << "sample " << k;
  }
  EXPECT_EQ(e.steps, 400u);
  EXPECT_EQ(e.failures, 0u);
}

// The block engine solves a single-block fixture with the same companions:
// both agree to the Newton tolerance. Across blocks the ports' stiff Norton
// sources and the port prediction add a small coupling error.
struct Agreement {
  const char* netlist;
  solver::ElabParams params;
  std::vector<BlockSpec> specs;
  double amplitude;
  double tolerance;  // relative to full scale
};

TEST(WholeEngine, AgreesWithTheBlockEngine) {
  // The bound loosens with the circuit: 1e-6 for the linear fixtures, 1e-4 for the clipper and
  // 2e-3 for the op-amp, the one case split into two blocks. There stage1 has a port entry naming
  // m2, and stage2 lists m2 among its own nets.
  const std::vector<Agreement> cases = {
      {"rt_rc", rt_test::fixture_params(), {{{}, "rc", {"in", "out"}, {}, false}}, 1.0, 1e-6},
      {"rt_lc", rt_test::fixture_params(), {{{}, "lc", {"in", "out", "L1_xl"}, {}, false}}, 1.0, 1e-6},
      {"rt_clipper", rt_test::fixture_params(), {{{}, "clip", {"in", "out"}, {}, false}}, 4.0, 1e-4},
      {"rt_opamp", opamp_params(),
       {{{}, "stage1", {"in", "fb1", "o1", "U1_x1"}, {{"o1", 10000.0, "m2"}}, false},
        {{}, "stage2", {"m2", "out", "U1_x7"}, {}, false}},
       1.5, 2e-3},
  };
  for (const Agreement& c : cases) {
    const auto circuit = rt_test::load_circuit(c.netlist);
    WholeEngine whole = build(circuit, c.params);
    auto blocks = solver::rt_blocks_new(circuit, c.params, c.specs, kDt);
    ASSERT_TRUE(blocks) << blocks.error();
    double worst = 0.0, full = 0.0;
    // 960 samples at 48 kHz are 20 ms, ten periods of the 500 Hz drive, so the comparison covers
    // the start as well as the repeating wave.
    for (std::size_t k = 0; k < 960; ++k) {
      const double u = sine(c.amplitude, 500.0, kDt, k);
      ASSERT_TRUE(solver::rt_step_ab(whole, u, 0.0)) << c.netlist << " sample " << k;
      solver::rt_blocks_step_ab(*blocks, u, 0.0);
      const double w = solver::rt_node_value(whole, "out");
      worst = std::max(worst, std::abs(w - solver::rt_blocks_node_value(*blocks, "out")));
      full = std::max(full, std::abs(w));
    }
    // The next bound is relative to full, so the output must first be shown to move by a
    // meaningful amount.
    EXPECT_GT(full, 1e-3) << c.netlist;
    EXPECT_LT(worst, c.tolerance * full) << c.netlist << ": worst " << worst << " of " << full;
  }
}

TEST(WholeEngineNgspice, NonlinearFixturesMatchATrapezoidalTransient) {
  if (!ngspice::available()) GTEST_SKIP() << "ngspice not installed";
  // Four times finer than kDt, which keeps the difference between the two integrations small at
  // the clipper's corners. 1920 samples then last 10 ms: ten periods at 1 kHz, two at 200 Hz.
  constexpr double dt = 1.0 / 192000.0;
  struct Case {
    const char* netlist;
    solver::ElabParams params;
    double amplitude, hz;
    std::size_t samples;
    double p95, worst;  // relative to full scale
  };
  const Case cases[] = {{"rt_clipper", rt_test::fixture_params(), 4.0, 1000.0, 1920, 1e-3, 4e-3},
                        {"rt_opamp", opamp_params(), 1.5, 200.0, 1920, 1e-3, 8e-3}};
  for (const Case& c : cases) {
    const auto circuit = rt_test::load_circuit(c.netlist);
    WholeEngine e = build(circuit, c.params, dt);
    auto reference = ngspice::sine_response(circuit, c.params, c.amplitude, c.hz, dt, c.samples, "out");
    ASSERT_TRUE(reference) << reference.error();
    std::vector<double> errors;
    double full = 0.0;
    for (std::size_t k = 0; k < c.samples; ++k) {
      ASSERT_TRUE(solver::rt_step_ab(e, sine(c.amplitude, c.hz, dt, k), 0.0));
      // Both sides must describe the same instant: element k of the reference is compared with the
      // engine after k + 1 steps.
      errors.push_back(std::abs(solver::rt_node_value(e, "out") - (*reference)[k]));
      full = std::max(full, std::abs((*reference)[k]));
    }
    // Sorting turns the errors into percentiles: of 1920 values, index 1824 is the 95 % mark and
    // the last is the worst. Two bounds let a few samples on steep edges differ more without
    // loosening the limit for the rest.
    std::sort(errors.begin(), errors.end());
    EXPECT_GT(full, 0.3) << c.netlist;
    EXPECT_LT(errors[errors.size() * 95 / 100], c.p95 * full) << c.netlist;
    EXPECT_LT(errors.back(), c.worst * full) << c.netlist;
  }
}

TEST(WholeEngine, ResetReturnsToTheDcStateToTheBit) {
  const auto circuit = rt_test::load_circuit("rt_clipper");
  WholeEngine e = build(circuit, rt_test::fixture_params());
  // right after build every capacitor carries no net current
  for (const solver::Companion& c : e.companions) {
    // Companion nodes count from 1 with 0 for ground, while x_dc starts at the first unknown,
    // hence the − 1 and the separate zero for ground.
    const double v = (c.a ? e.x_dc[c.a - 1] : 0.0) - (c.b ? e.x_dc[c.b - 1] : 0.0);
    // The companion's current is g·v − history, so equality here means zero current. The
    // comparison is exact, so the history has to come from the same product and not from an
    // iteration that merely gets close.
    EXPECT_EQ(c.history, c.g * v);
  }
  // The copy must be taken before any step, as it is the record of the DC state that the reset is
  // measured against.
  WholeEngine fresh = e;
  for (std::size_t k = 0; k < 300; ++k) solver::rt_step_ab(e, sine(3.0, 800.0, kDt, k), 0.0);
  solver::rt_reset(e);
  EXPECT_EQ(e.x, e.x_dc);
  EXPECT_EQ(e.x_prev, e.x_dc);
  // A reset leaves infinity here, unlike a failed sample, which leaves zero.
  EXPECT_TRUE(std::isinf(e.last_change));
  for (std::size_t k = 0; k < e.companions.size(); ++k)
    EXPECT_EQ(e.companions[k].history, fresh.companions[k].history);
  // and steps on exactly as a fresh engine
  for (std::size_t k = 0; k < 50; ++k) {
    // The sine restarts at k = 0 for both engines, so any difference in the final x can come only
    // from state that the reset left behind.
    solver::rt_step_ab(e, sine(3.0, 800.0, kDt, k), 0.0);
    solver::rt_step_ab(fresh, sine(3.0, 800.0, kDt, k), 0.0);
  }
  EXPECT_EQ(e.x, fresh.x);
}

TEST(WholeEngine, FailedSampleLeavesTheStateAsItStarted) {
  const auto circuit = rt_test::load_circuit("rt_clipper");
  WholeEngine e = build(circuit, rt_test::fixture_params());
  for (std::size_t k = 0; k < 40; ++k) ASSERT_TRUE(solver::rt_step_ab(e, sine(3.0, 800.0, kDt, k), 0.0));
  // The snapshot follows 40 good samples, so that it differs from the DC state and a fallback to
  // x_dc would not pass for a restored state.
  const std::vector<double> x = e.x;
  std::vector<double> history, conductance;
  for (const solver::Companion& c : e.companions) {
    history.push_back(c.history);
    conductance.push_back(e.system.elements[c.source_element - 1].as<solver::el::R>().g);
  }
  // With a NaN input no step size can converge, so the sample fails after its retry too: one retry
  // and one failure are counted.
  EXPECT_FALSE(solver::rt_step_ab(e, std::nan(""), 0.0));
  EXPECT_EQ(e.failures, 1u);
  EXPECT_EQ(e.retries, 1u);
  EXPECT_EQ(e.last_change, 0.0);
  EXPECT_EQ(e.x, x);
  for (std::size_t k = 0; k < e.companions.size(); ++k) {
    EXPECT_EQ(e.companions[k].history, history[k]);
    // Sub-steps work with other conductances than the full step, so these must be put back along
    // with the histories. Otherwise the next sample would be solved with the wrong step size.
    EXPECT_EQ(e.system.elements[e.companions[k].source_element - 1].as<solver::el::R>().g, conductance[k]);
    EXPECT_EQ(conductance[k], e.companions[k].g);
  }
  // A finite input must work straight away, which shows that no NaN stayed in the state.
  EXPECT_TRUE(solver::rt_step_ab(e, 0.5, 0.0));
  EXPECT_TRUE(solver::rt_all_finite(e));
}

TEST(WholeEngine, LargeJumpIsSolvedBySubSteps) {
  const auto circuit = rt_test::load_circuit("rt_opamp");
  WholeEngine e = build(circuit, opamp_params());
  e.max_iterations = 2;  // too few for a jump into the clamp: the ladder runs
  // Ten samples at 0 V settle the circuit before the input jumps to 3 V at k = 10. Results of
  // single steps are not asserted; the checks below look at the retry count and the state left at
  // the end.
  for (std::size_t k = 0; k < 20; ++k) solver::rt_step_ab(e, k < 10 ? 0.0 : 3.0, 0.0);
  EXPECT_GT(e.retries, 0u);
  EXPECT_TRUE(solver::rt_all_finite(e));
  for (const solver::Companion& c : e.companions)
    EXPECT_EQ(e.system.elements[c.source_element - 1].as<solver::el::R>().g, c.g);
}

solver::ElabParams aux_params() {
  solver::ElabParams p = rt_test::fixture_params();
  p.extra_input_nets = {"aux"};
  return p;
}

// wh_aux at DC: in (1.1 kΩ to out), aux (2.1 kΩ), R3 1 kΩ to ground.
double aux_out(double a, double aux, double aux_ohms) {
  // Each input reaches out through its series resistance, so the output is the
  // conductance-weighted mean of the sources, with R3 pulling towards ground. For a = 0.5, aux = 1
  // and 100 Ω this gives 0.000931 / 0.002385 ≈ 0.3902 V.
  const double ga = 1.0 / 1100.0, gx = 1.0 / (2000.0 + aux_ohms);
  return (a * ga + aux * gx) / (ga + gx + 1.0 / 1000.0);
}

TEST(WholeEngine, ExtraInputsScaleAndDefault) {
  const auto circuit = rt_test::load_circuit("wh_aux");
  struct Case {
    std::vector<double> ohms;
    std::vector<double> extras;
    double aux;        // effective value
    double aux_ohms;   // effective source resistance
  };
  const Case cases[] = {
      {{}, {1.0}, 1.0, 100.0},          // no scale: 100 Ω
      {{500.0}, {1.0, 7.0}, 1.0, 500.0},  // values beyond the inputs ignored
      {{500.0}, {}, 0.0, 500.0},         // no value: 0
  };
  for (const Case& c : cases) {
    solver::ElabParams p = aux_params();
    p.extra_input_ohms = c.ohms;
    WholeEngine e = build(circuit, p);
    // aux_out is a DC formula, so the inputs are held for 2000 samples, about 42 ms, to let C1
    // settle before comparing.
    for (int k = 0; k < 2000; ++k) ASSERT_TRUE(solver::rt_step(e, 0.5, 0.0, c.extras));
    EXPECT_NEAR(solver::rt_node_value(e, "out"), aux_out(0.5, c.aux, c.aux_ohms), kGminTol);
  }
  WholeEngine e = build(circuit, aux_params());
  // A balanced input of 1 V puts +0.5 V on the first input, which is why 0.5 is passed to aux_out.
  // With aux at 2 V the output settles near 0.5898 V.
  for (int k = 0; k < 2000; ++k) ASSERT_TRUE(solver::rt_step_balanced_extra(e, 1.0, 2.0));
  EXPECT_NEAR(solver::rt_node_value(e, "out"), aux_out(0.5, 2.0, 100.0), kGminTol);
}

TEST(WholeEngine, InputsActBehindTheirSourceResistance) {
  const auto circuit = rt_test::load_circuit("rt_divider");
  // The source resistance is in series with 1 kΩ and 3 kΩ: 100 Ω gives 0.7317 V and 600 Ω gives
  // 0.6522 V. One step is enough, as the divider is purely resistive. The 0.01 Ω case would expose
  // a floor on the value: 1 Ω would already read 0.7498 instead of 0.7500.
  for (const double ohms : {100.0, 600.0, 0.01}) {
    solver::ElabParams p = rt_test::fixture_params();
    p.input_ohms = ohms;
    WholeEngine e = build(circuit, p);
    ASSERT_TRUE(solver::rt_step_ab(e, 1.0, 0.0));
    EXPECT_NEAR(solver::rt_node_value(e, "out"), 3000.0 / (4000.0 + ohms), kGminTol) << ohms;
  }
}

TEST(WholeEngine, LookupsAndUntouchedNodes) {
  const auto circuit = rt_test::load_circuit("wh_aux");
  WholeEngine e = build(circuit, aux_params());
  const std::size_t floating = circuit.nodes.at("float");
  // A node that no element touches gets no unknown, since a row with nothing but gmin would add
  // work and no information. Unknown numbers can therefore differ from circuit node numbers, and
  // node_table translates between them.
  EXPECT_FALSE(e.node_table[floating].has_value());
  EXPECT_EQ(e.system.n, circuit.node_count - 2);  // ground and the untouched node
  ASSERT_TRUE(solver::rt_step_ab(e, 1.0, 0.0));
  // An untouched node, ground and an unknown name all read as 0.0, so a caller cannot tell them
  // apart by value. rt_node_number can be used to find out whether a name exists.
  EXPECT_EQ(solver::rt_node_value(e, "float"), 0.0);
  EXPECT_EQ(solver::rt_node_value(e, "GND"), 0.0);
  EXPECT_EQ(solver::rt_node_value(e, "no such net"), 0.0);
  EXPECT_NE(solver::rt_node_value(e, "out"), 0.0);
  EXPECT_EQ(solver::rt_node_number(e, "out"), circuit.nodes.at("out"));
  EXPECT_FALSE(solver::rt_node_number(e, "no such net"));
  EXPECT_EQ(solver::rt_node_name(e, circuit.nodes.at("aux")), "aux");
  EXPECT_EQ(solver::rt_node_name(e, 999), "");
  const auto out_unknown = *e.node_table[circuit.nodes.at("out")];
  EXPECT_EQ(solver::rt_unknown_name(e, out_unknown), "out");
  EXPECT_EQ(solver::rt_unknown_name(e, 999), "");
  // Unknowns count from 1, so the value of unknown u is at x[u − 1].
  EXPECT_EQ(solver::rt_node_value(e, "out"), e.x[out_unknown - 1]);
}

TEST(WholeEngine, MissingNetsFailTheBuild) {
  const auto circuit = rt_test::load_circuit("wh_aux");
  solver::ElabParams p = aux_params();
  p.extra_input_nets = {"nowhere"};
  auto e = solver::rt_new(circuit, p, kDt);
  ASSERT_FALSE(e);
  // The text is compared exactly and names the input concerned, not the net that could not be
  // found.
  EXPECT_EQ(e.error(), "model: aux");
  p = rt_test::fixture_params();
  p.input_net_a = "nowhere";
  e = solver::rt_new(circuit, p, kDt);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "model: vstup 1");
}

TEST(WholeEngine, RebuildWithNewValuesKeepsStateAndFactorisation) {
  const auto circuit = rt_test::load_circuit("wh_aux");
  solver::ElabParams p = aux_params();
  WholeEngine e = build(circuit, p);
  for (int k = 0; k < 100; ++k) ASSERT_TRUE(solver::rt_step_ab(e, 1.0, 0.0));
  const std::vector<double> x = e.x;
  const double history = e.companions[0].history;
  // The fingerprint identifies the factorisation's structure. Changing a resistor's value leaves
  // that structure as it is, so the rebuild has to keep it.
  const std::uint64_t shape = e.newton.lu->fingerprint();
  p.r_values["R3"] = 2000.0;
  ASSERT_TRUE(solver::rt_build(e, circuit, p));
  EXPECT_EQ(e.x, x);
  EXPECT_EQ(e.companions[0].history, history);
  EXPECT_EQ(e.newton.lu->fingerprint(), shape);
  for (int k = 0; k < 3000; ++k) ASSERT_TRUE(solver::rt_step_ab(e, 1.0, 0.0));
  // aux is at 0 V here but still loads out through 2100 Ω, so gx stays in the denominator. With R3
  // at 2 kΩ the output settles near 0.4822 V; the old 1 kΩ would give 0.3811 V, so a rebuild that
  // ignored the new value would fail.
  const double ga = 1.0 / 1100.0, gx = 1.0 / 2100.0;
  EXPECT_NEAR(solver::rt_node_value(e, "out"), ga / (ga + gx + 1.0 / 2000.0), kGminTol);
}

TEST(WholeEngine, RebuildWithAnotherStructureMatchesAFreshEngine) {
  const auto circuit = rt_test::load_circuit("wh_aux");
  struct Case {
    const char* what;
    solver::ElabParams before, after;
  };
  solver::ElabParams without_cap = aux_params();
  without_cap.excluded.push_back("C1");
  solver::ElabParams rewired = aux_params();  // same counts, R3 moved from out to in
  // Because the counts match, comparing sizes alone would miss this change and leave a
  // factorisation that does not fit the new matrix.
  rewired.pin_overrides.push_back({"R3.1", "in"});
  const Case cases[] = {{"capacitor added", without_cap, aux_params()},
                        {"resistor rewired", aux_params(), rewired}};
  for (const Case& c : cases) {
    WholeEngine e = build(circuit, c.before);
    for (int k = 0; k < 50; ++k) ASSERT_TRUE(solver::rt_step_ab(e, 1.0, 0.0));
    const std::vector<double> carried = e.x;
    ASSERT_TRUE(solver::rt_build(e, circuit, c.after)) << c.what;
    EXPECT_EQ(e.x, carried) << c.what;  // same unknowns: the values carry over
    // the new structure's Jacobian: a step solves the new circuit
    WholeEngine fresh = build(circuit, c.after);
    for (int k = 0; k < 4000; ++k) {
      ASSERT_TRUE(solver::rt_step_ab(e, 1.0, 0.0)) << c.what;
      ASSERT_TRUE(solver::rt_step_ab(fresh, 1.0, 0.0)) << c.what;
    }
    // A start within the Newton tolerance (1e-5 V) of the solution is taken
    // as converged, so two histories settle to within that of each other.
    for (std::size_t i = 0; i < e.x.size(); ++i) EXPECT_NEAR(e.x[i], fresh.x[i], 2e-5) << c.what;
    // Good node values alone do not prove the derivatives right, so the Jacobian is checked
    // against the rebuilt circuit as well.
    EXPECT_LT(solver::rt_check_jacobian(e).worst, 1e-4) << c.what;
  }
}

TEST(WholeEngine, JacobianMatchesFiniteDifferences) {
  const auto circuit = rt_test::load_circuit("rt_opamp");
  WholeEngine e = build(circuit, opamp_params());
  for (std::size_t k = 0; k < 200; ++k) {
    solver::rt_step_ab(e, sine(1.5, 400.0, kDt, k), 0.0);
    // Checks fall at k = 0, 50, 100 and 150. At 120 samples a period the input is then about 0.08,
    // 0.68, −1.26 and 1.50 V, so the derivatives are tested at quite different operating points.
    if (k % 50 == 0) {
      EXPECT_LT(solver::rt_check_jacobian(e).worst, 1e-3) << "sample " << k;
    }
  }
}

TEST(WholeEngine, DenseFallbackAgreesWithTheFactorisation) {
  const auto circuit = rt_test::load_circuit("rt_clipper");
  WholeEngine lu = build(circuit, rt_test::fixture_params());
  // Copied before the first step, so both engines start from the same state and differ just in how
  // they solve the linear system. Rounding differs between the two methods, hence a tolerance
  // below and not exact equality.
  WholeEngine dense = lu;
  solver::rt_drop_lu(dense);
  for (std::size_t k = 0; k < 200; ++k) {
    ASSERT_TRUE(solver::rt_step_ab(lu, sine(3.0, 800.0, kDt, k), 0.0));
    ASSERT_TRUE(solver::rt_step_ab(dense, sine(3.0, 800.0, kDt, k), 0.0));
  }
  for (std::size_t i = 0; i < lu.x.size(); ++i) EXPECT_NEAR(lu.x[i], dense.x[i], 1e-9);
  const solver::WholeBenchmark b = solver::rt_benchmark(dense, 3);
  EXPECT_EQ(b.unknowns, dense.system.n);
  EXPECT_EQ(b.elements, dense.system.elements.size());
  EXPECT_GT(solver::rt_largest_step(lu).position, 0u);
}

TEST(Companions, DivisorChangeKeepsTheCapacitorCurrent) {
  // one capacitor companion between node 1 and ground, g = 2 S, v = 0.5 V
  std::vector<solver::Element> elements = {solver::Element{solver::el::R{1, 0, 2.0}},
                                           solver::Element{solver::el::Isrc{1, 0, 0.0}}};
  const std::vector<double> x = {0.5};
  for (const double theta : {0.5, 1.0}) {
    // The fields are source element, two nodes, conductance and history, so the current is 2.0 ·
    // 0.5 − 1.7 = −0.7 A.
    std::vector<solver::Companion> c = {{1, 1, 0, 2.0, 1.7}};
    // The elements are shared by both passes, so the 8 S left by the first must be undone before
    // the second.
    elements[0].as<solver::el::R>().g = 2.0;
    // A divisor of 4 makes the step four times shorter and the conductance four times larger: 2 S
    // becomes 8 S. To keep −0.7 A at 0.5 V the history moves from 1.7 to 4.7, while with theta = 1
    // it becomes 4.0 and the current is zero.
    solver::companions_set_divisor(elements, c, x, theta, 4);
    EXPECT_EQ(elements[0].as<solver::el::R>().g, 8.0);
    if (theta == 1.0) {
      EXPECT_EQ(c[0].history, 8.0 * 0.5);  // backward Euler keeps no current
    } else {
      EXPECT_NEAR(c[0].history - 8.0 * 0.5, 1.7 - 2.0 * 0.5, 1e-15);  // the current is kept
    }
    // The resistor now holds 8 S against the companion's full-step 2 S, which has to be noticed.
    EXPECT_FALSE(solver::companions_at_full_step(elements, c));
  }
}

}  // namespace
