// Linearisation of block engines into state-space models, against the
// analog transfer functions of the fixtures mapped by the bilinear transform
// (what the trapezoidal companions integrate exactly), and against the
// engine's own steps.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "rt_blocks_fixtures.hpp"
#include "solver/modal.hpp"
#include "solver/rt_blocks.hpp"
#include "solver/rt_linearise.hpp"

namespace {

using solver::BlockEngine;
using solver::BlockSpec;
using cplx = std::complex<double>;

constexpr double kFs = 48000.0;
constexpr double kDt = 1.0 / kFs;
// What the block solve adds on every diagonal, and the engine inputs' source
// conductance (1 / input_ohms): both belong to the circuit the engine solves.
constexpr double kGmin = 1e-9;
constexpr double kGs = 0.01;

// A failed load or build goes on record without stopping the test: the caller gets a
// default-constructed engine and carries on, so lookups by name in it may add failures of their
// own. The first message, with the netlist's name, is the one to read.
BlockEngine build(const std::string& name, const std::vector<BlockSpec>& specs,
                  const solver::ElabParams& params = rt_test::fixture_params()) {
  const auto circuit = rt_test::load_circuit(name);
  auto engine = solver::rt_blocks_new(circuit, params, specs, kDt);
  if (!engine) {
    ADD_FAILURE() << name << ": " << engine.error();
    return {};
  }
  return std::move(*engine);
}

// The result indexes `e.x` directly. A missing name is a non-fatal failure and yields index 0, so
// follow-on failures in the same test can stem from a wrong node.
std::uint64_t node_of(const BlockEngine& e, const char* name) {
  const auto n = solver::rt_blocks_node_index(e, name);
  EXPECT_TRUE(n.has_value()) << name;
  return n.value_or(0);
}

// Solves the dense complex system m·x = r in place (partial pivoting).
std::vector<cplx> solve(std::vector<cplx> m, std::vector<cplx> r) {
  // The matrix is n×n by rows, with n taken from the right-hand side; it must be nonsingular, as
  // pivots are not tested for zero. With n = 0 no loop runs and the result is empty.
  const std::size_t n = r.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t i = c + 1; i < n; ++i)
      if (std::abs(m[i * n + c]) > std::abs(m[p * n + c])) p = i;
    for (std::size_t j = 0; j < n; ++j) std::swap(m[c * n + j], m[p * n + j]);
    std::swap(r[c], r[p]);
    for (std::size_t i = c + 1; i < n; ++i) {
      const cplx f = m[i * n + c] / m[c * n + c];
      // Starting at column c clears the entry below the pivot; the factor f was saved before that
      // entry is overwritten.
      for (std::size_t j = c; j < n; ++j) m[i * n + j] -= f * m[c * n + j];
      r[i] -= f * r[c];
    }
  }
  // Back substitution runs from the last row up, since row c needs the finished unknowns to its
  // right. The test `c-- > 0` lets the unsigned counter visit row 0 and then stop.
  for (std::size_t c = n; c-- > 0;) {
    for (std::size_t j = c + 1; j < n; ++j) r[c] -= m[c * n + j] * r[j];
    r[c] /= m[c * n + c];
  }
  return r;
}

// c·(zI − A)⁻¹·b + d.
cplx model_response(const solver::StateSpaceModel& s, cplx z) {
  // The constant terms x0 and y0 play no part here: this is the gain from input to output, not the
  // output itself. A model without states reduces to d.
  const std::size_t n = s.n;
  std::vector<cplx> m(n * n), r(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) m[i * n + j] = (i == j ? z : 0.0) - s.a[i * n + j];
    r[i] = s.b[i];
  }
  const std::vector<cplx> h = solve(std::move(m), std::move(r));
  cplx y = s.d;
  for (std::size_t i = 0; i < n; ++i) y += s.c[i] * h[i];
  return y;
}

// Output "out" per unit source voltage: nodes "in" and "out", the source
// behind 1/kGs into "in", R1 between them, gmin on both, and y_out(s) from
// "out" to ground.
cplx two_node_response(double g1, cplx y_out) {
  const std::vector<cplx> m = {kGs + kGmin + g1, -g1, -g1, g1 + kGmin + y_out};
  return solve(m, {kGs, 0.0})[1];
}

// R1 is 1 kΩ and the capacitor 100 nF. With the 100 Ω source resistance in series the corner lies
// near 1/(2π · 1100 · 100e-9) ≈ 1.45 kHz, well inside the frequencies the test sweeps.
cplx rc_analog(cplx s) { return two_node_response(1e-3, s * 100e-9); }

// The coil is a gyrator (g = 1 mS) loaded by L·g² at its internal node,
// which carries gmin too: the port admittance g²/(s·L·g² + gmin), an
// inductance L in series with gmin/g².
cplx lc_analog(cplx s) {
  // With 10 mH and 100 nF the resonance is near 1/(2π · sqrt(1e-9)) ≈ 5.03 kHz, so the sweep
  // crosses it. The internal node holds L·g² = 1e-8 F, and gmin/g² is a series loss of 1 mΩ.
  const double g = 1e-3, l = 10e-3;
  const cplx y_coil = g * g / (s * l * g * g + kGmin);
  return two_node_response(1e-4, s * 100e-9 + y_coil);
}

struct ResponseCase {
  const char* netlist;
  std::vector<BlockSpec> specs;
  cplx (*analog)(cplx);
  // Expected order of the model: the capacitor gives one state, and the capacitance that stands in
  // for the coil at its internal node gives the second one of rt_lc.
  std::size_t states;
};

// The parameter is an index into the table in `response_case`, which does not check it. A new row
// there is tested once its index is added to the `Values` list of the instantiation.
class BilinearResponse : public ::testing::TestWithParam<int> {};

const ResponseCase& response_case(int i) {
  static const ResponseCase cases[] = {
      {"rt_rc", {{{}, "rc", {"in", "out"}, {}, false}}, rc_analog, 1},
      {"rt_lc", {{{}, "lc", {"in", "out", "L1_xl"}, {}, false}}, lc_analog, 2},
  };
  return cases[i];
}

// Takes the model's response on the unit circle and compares it with the analog formula at the
// frequency the bilinear map assigns to the same z. The formula includes source conductance and
// gmin; without them the 1e-9 limit could not be expected to hold.
TEST_P(BilinearResponse, ModelHasTheBilinearMappedAnalogResponse) {
  const ResponseCase& rc = response_case(GetParam());
  BlockEngine e = build(rc.netlist, rc.specs);
  auto model = solver::rt_blocks_linearise(e, node_of(e, "out"));
  ASSERT_TRUE(model) << model.error();
  ASSERT_EQ(model->n, rc.states);
  // From rest with no input nothing moves.
  for (const double v : model->x0) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(model->y0, 0.0);

  double worst = 0.0;
  for (int k = 0; k <= 40; ++k) {
    // Logarithmic spacing: k = 0 gives 20 Hz, k = 20 about 632 Hz, k = 40 gives 20 kHz. Staying
    // below 24 kHz keeps z away from −1, where the map divides by zero.
    const double f = 20.0 * std::pow(1000.0, k / 40.0);  // 20 Hz .. 20 kHz
    const cplx z = std::polar(1.0, 2.0 * std::numbers::pi * f * kDt);
    // On the unit circle s is imaginary, with frequency 2/kDt · tan(π·f·kDt). At 20 kHz that is
    // 96000 · tan 75° ≈ 358000 rad/s, or about 57 kHz: comparing at the unwarped f would fail.
    const cplx s = 2.0 / kDt * (z - 1.0) / (z + 1.0);
    const cplx want = rc.analog(s);
    // Relative to the wanted value, so strongly attenuated frequencies count as much as the
    // passband.
    worst = std::max(worst, std::abs(model_response(*model, z) - want) / std::abs(want));
  }
  EXPECT_LT(worst, 1e-9);
}

TEST_P(BilinearResponse, ModalModelPassesTheImpulseCheck) {
  const ResponseCase& rc = response_case(GetParam());
  BlockEngine e = build(rc.netlist, rc.specs);
  auto model = solver::rt_blocks_linearise(e, node_of(e, "out"));
  ASSERT_TRUE(model) << model.error();
  auto modal = solver::modal_build(*model, 1e-9);
  ASSERT_TRUE(modal) << modal.error();
  const solver::ImpulseCheck check = solver::modal_impulse_check(*modal, *model, 256);
  // A reference response of all zeros would make the error bound below say nothing about the modal
  // form.
  EXPECT_GT(check.largest_reference, 0.0);
  // the fit's acceptance is 1e-3; a diagonalisation of 1 or 2 states is far closer
  EXPECT_LE(check.relative_error(), 1e-9);
}

// The netlist name becomes the test's suffix, so it has to be unique and made of letters, digits
// and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Fixtures, BilinearResponse, ::testing::Values(0, 1),
                         [](const auto& param) { return std::string(response_case(param.param).netlist); });

// Comparison is exact, with no tolerance: node values, companion histories and the sample counter.
// The ASSERT leaves just this helper, so a caller has to look at `HasFailure` itself.
void expect_same_engine_state(const BlockEngine& a, const BlockEngine& b) {
  ASSERT_EQ(a.x.size(), b.x.size());
  for (std::size_t i = 0; i < a.x.size(); ++i) EXPECT_EQ(a.x[i], b.x[i]) << "node " << i;
  std::vector<double> ha(solver::rt_blocks_companion_count(a)), hb(ha.size());
  solver::rt_blocks_get_companion_states(a, ha);
  solver::rt_blocks_get_companion_states(b, hb);
  EXPECT_EQ(ha, hb);
  EXPECT_EQ(a.sample_counter, b.sample_counter);
}

// A 700 Hz sine plus a 0.3 V offset from sample 31 on. The tests that warm up with it run at least
// 40 samples first, so the models are taken from a moving state and not from rest.
double drive(std::size_t k) {
  return 0.8 * std::sin(2.0 * std::numbers::pi * 700.0 * static_cast<double>(k) * kDt) +
         (k > 30 ? 0.3 : 0.0);
}

TEST(Linearise, LeavesTheEngineAsItWas) {
  BlockEngine e = build("rt_ladder", {{{}, "all", {"in", "n1", "n2", "n3"}, {}, false}});
  for (std::size_t k = 0; k < 50; ++k) solver::rt_blocks_step_ab(e, drive(k), 0.0);
  // Copied before either linearisation. Both engines then get the same input, so a value that
  // probing left changed shows up as soon as it affects a compared one.
  BlockEngine copy = e;
  const std::uint64_t out = node_of(e, "n3");
  ASSERT_TRUE(solver::rt_blocks_linearise(e, out));
  ASSERT_TRUE(solver::rt_blocks_linearise_mimo(e, std::vector<std::uint64_t>{out}, 1, 1e-3));
  for (std::size_t k = 50; k < 250; ++k) {
    solver::rt_blocks_step_ab(e, drive(k), 0.0);
    solver::rt_blocks_step_ab(copy, drive(k), 0.0);
    expect_same_engine_state(e, copy);
    // Stops at the first sample that differs; the later ones would repeat the same failure.
    if (HasFailure()) return;
  }
}

TEST(Linearise, ModelStepsLikeTheEngine) {
  BlockEngine e = build("rt_ladder", {{{}, "all", {"in", "n1", "n2", "n3"}, {}, false}});
  for (std::size_t k = 0; k < 40; ++k) solver::rt_blocks_step_ab(e, drive(k), 0.0);
  const std::uint64_t out = node_of(e, "n3");
  auto model = solver::rt_blocks_linearise(e, out);
  ASSERT_TRUE(model) << model.error();
  const std::size_t n = model->n;
  ASSERT_EQ(n, 3u);

  std::vector<double> h(n), next(n);
  // The model's state vector is the engine's companion histories, in the order this call gives
  // them, so the recursion can start from the running engine.
  solver::rt_blocks_get_companion_states(e, h);
  double worst = 0.0;
  for (std::size_t k = 40; k < 400; ++k) {
    const double u = drive(k);
    // The output uses the states from before the update together with the present input: the step
    // is implicit, so an input reaches the output in the same sample through d.
    double y = model->d * u + model->y0;
    for (std::size_t i = 0; i < n; ++i) y += model->c[i] * h[i];
    for (std::size_t r = 0; r < n; ++r) {
      next[r] = model->b[r] * u + model->x0[r];
      for (std::size_t i = 0; i < n; ++i) next[r] += model->a[r * n + i] * h[i];
    }
    // Replaced after all rows are done, since each row reads the old states. The model is not
    // brought back to the engine's state in between, so the limit covers the error gathered over
    // 360 steps.
    h = next;
    solver::rt_blocks_step_ab(e, u, 0.0);
    worst = std::max(worst, std::abs(y - e.x[out]));
  }
  EXPECT_LT(worst, 1e-12);  // volts, for a signal of about 1 V
}

TEST(Linearise, WithoutCapacitorsOnlyTheDirectTerm) {
  BlockEngine e = build("rt_divider", {{{}, "div", {"in", "out"}, {}, false}});
  auto model = solver::rt_blocks_linearise(e, node_of(e, "out"));
  ASSERT_TRUE(model) << model.error();
  EXPECT_EQ(model->n, 0u);
  EXPECT_TRUE(model->a.empty() && model->b.empty() && model->c.empty() && model->x0.empty());
  EXPECT_EQ(model->y0, 0.0);
  // A 1 kΩ over 3 kΩ divider behind 100 Ω: about 3000/4100 ≈ 0.732. All admittances are real, so
  // the real part is the whole answer.
  const cplx want = two_node_response(1e-3, 1.0 / 3000.0);
  EXPECT_NEAR(model->d, want.real(), 1e-14);
}

TEST(Linearise, Refusals) {
  // a nonlinear block
  BlockEngine clip = build("rt_clipper", {{{}, "clip", {"in", "out"}, {}, false}});
  auto nonlinear = solver::rt_blocks_linearise(clip, node_of(clip, "out"));
  ASSERT_FALSE(nonlinear);
  // The error texts are compared word for word, so a change of wording in the solver has to be
  // made here too.
  EXPECT_EQ(nonlinear.error(), "blok clip nie je lineárny");

  // blocks that read later blocks: the predicted port values are not states
  BlockEngine split = build("rt_ladder", {{{}, "b1", {"in", "n1"}, {{"n1", 1000.0, "n2"}}, false},
                                          {{}, "b2", {"n2"}, {{"n2", 1000.0, "n3"}}, false},
                                          {{}, "b3", {"n3"}, {}, false}});
  // Block b1 reads n2, which b2 owns, and b2 reads n3, which b3 owns: two pairs, listed in block
  // order. The refusal further down names the first.
  const auto pairs = solver::rt_blocks_feedback_pairs(split);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].reader, "b1");
  EXPECT_EQ(pairs[0].owner, "b2");
  EXPECT_EQ(pairs[1].reader, "b2");
  EXPECT_EQ(pairs[1].owner, "b3");
  const std::uint64_t n3 = node_of(split, "n3");
  auto fed_back = solver::rt_blocks_linearise(split, n3);
  ASSERT_FALSE(fed_back);
  EXPECT_EQ(fed_back.error(), "linearizácia: blok b1 číta uzol neskoršieho bloku b2");
  const std::uint64_t nodes[] = {n3};
  EXPECT_FALSE(solver::rt_blocks_linearise_mimo(split, nodes, 0, 1e-3));

  // a node outside the engine
  BlockEngine rc = build("rt_rc", {{{}, "rc", {"in", "out"}, {}, false}});
  // The size is the first index past the end: 4 for this engine of 4 nodes.
  auto outside = solver::rt_blocks_linearise(rc, rc.x.size());
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "linearizácia: uzol 4 mimo motora (4 uzlov)");
  // The first node is valid and the second is not, so checking just the first entry would let this
  // list through.
  const std::uint64_t bad[] = {1, rc.x.size() + 7};
  EXPECT_FALSE(solver::rt_blocks_linearise_mimo(rc, bad, 0, 1e-3));
}

TEST(LineariseMimo, LinearEngineGivesTheProbedModel) {
  BlockEngine e = build("rt_ladder", {{{}, "all", {"in", "n1", "n2", "n3"}, {}, false}});
  for (std::size_t k = 0; k < 60; ++k) solver::rt_blocks_step_ab(e, drive(k), 0.0);
  const std::uint64_t n1 = node_of(e, "n1"), n3 = node_of(e, "n3");
  auto lin = solver::rt_blocks_linearise(e, n3);
  ASSERT_TRUE(lin) << lin.error();
  // The order of this list is the order of the output rows: row 0 of c and d belongs to n3, the
  // node `lin` was made for.
  const std::uint64_t nodes[] = {n3, n1};
  auto mimo = solver::rt_blocks_linearise_mimo(e, nodes, 1, 1e-3);
  ASSERT_TRUE(mimo) << mimo.error();
  const std::size_t n = mimo->n;
  ASSERT_EQ(n, 3u);
  ASSERT_EQ(mimo->m, 2u);
  ASSERT_EQ(mimo->p, 2u);

  // A linear step is affine, so central differences are exact up to the
  // rounding of differences of O(step) changes.
  const double tol = 1e-7;
  for (std::size_t i = 0; i < n * n; ++i) EXPECT_NEAR(mimo->a[i], lin->a[i], tol) << i;
  for (std::size_t r = 0; r < n; ++r) {
    // b has two columns per state, the driven input and the extra one, hence the stride of 2. The
    // absolute 1e-12 keeps the limit usable where the reference entry is near zero.
    EXPECT_NEAR(mimo->b[r * 2], lin->b[r], tol * std::abs(lin->b[r]) + 1e-12);
    EXPECT_EQ(mimo->b[r * 2 + 1], 0.0);  // the ladder has no extra input
    EXPECT_NEAR(mimo->c[r], lin->c[r], tol * std::abs(lin->c[r]) + 1e-12);
  }
  EXPECT_NEAR(mimo->d[0], lin->d, 1e-9);

  // drift: the affine map's next state less the present one
  std::vector<double> h(n);
  solver::rt_blocks_get_companion_states(e, h);
  // Here x0 is the operating point itself, the histories at the time of the call. In the
  // single-output model x0 is the constant term of the next-state equation, so the two must not be
  // interchanged.
  EXPECT_EQ(mimo->x0, h);
  for (std::size_t r = 0; r < n; ++r) {
    // No b·u term is added: the drift is the change of state in one step with the input at zero.
    double next = lin->x0[r];
    for (std::size_t i = 0; i < n; ++i) next += lin->a[r * n + i] * h[i];
    EXPECT_NEAR(mimo->drift[r], next - h[r], 1e-12 + 1e-9 * std::abs(h[r]));
  }
}

solver::ElabParams two_stage_params() {
  solver::ElabParams p = rt_test::fixture_params();
  p.two_stage_opamps = true;
  return p;
}

const std::vector<BlockSpec> kOpampWhole = {
    {{}, "amp", {"in", "fb1", "o1", "U1_x1", "m2", "out", "U1_x7"}, {}, false}};

TEST(LineariseProbes, DeadbandStagesAndInjectionInputs) {
  BlockEngine e = build("rt_opamp", kOpampWhole, two_stage_params());
  const auto stages = solver::rt_blocks_deadband_stages(e);
  ASSERT_EQ(stages.size(), 2u);
  EXPECT_EQ(stages[0].node_o, node_of(e, "o1"));
  EXPECT_EQ(stages[0].node_x, node_of(e, "U1_x1"));
  EXPECT_EQ(stages[1].node_o, node_of(e, "out"));
  EXPECT_EQ(stages[1].node_x, node_of(e, "U1_x7"));
  for (const auto& s : stages) {
    EXPECT_EQ(s.block, 0u);
    EXPECT_EQ(s.kdb, two_stage_params().opamp_kdb);
    EXPECT_GT(s.vdb, 0.0);
  }

  // the real stage, one beyond the blocks, one that is a resistor
  const auto& elements = e.blocks[0].system.elements;
  // The search has no end test and relies on block 0 containing a resistor.
  std::uint64_t resistor = 0;
  while (elements[resistor].kind() != solver::ElementKind::R) ++resistor;
  // Each reference is a block index and an element index within it. This engine has just block 0,
  // so block 5 does not exist.
  const solver::StageRef refs[] = {{0, stages[1].element}, {5, 0}, {0, resistor}};
  const std::uint64_t nodes[] = {node_of(e, "out")};
  auto s = solver::rt_blocks_linearise_probes(e, nodes, 1, refs, 1e-3, 1e-8);
  ASSERT_TRUE(s) << s.error();
  // The columns run in this order: 0 is the driven input, 1 the extra one, 2 to 4 the stage
  // references as listed.
  ASSERT_EQ(s->m, 5u);  // a, one extra, three stages
  // injected output current of the second stage moves its output
  EXPECT_GT(std::abs(s->d[2]), 0.0);
  // A reference that names no stage is not an error. It keeps its column, filled with zeros, so
  // the columns of the other references do not shift.
  for (std::size_t j : {3u, 4u}) {
    EXPECT_EQ(s->d[j], 0.0) << j;
    for (std::size_t r = 0; r < s->n; ++r) EXPECT_EQ(s->b[r * s->m + j], 0.0) << j;
  }
}

TEST(LineariseProbes, StagesWithoutDeadBandOrOutsideTheOutputsAreNotListed) {
  solver::ElabParams p = two_stage_params();
  p.opamp_kdb = 0.0;
  // With kdb = 0 a stage has no dead band to report, although both op-amp stages are still in the
  // circuit.
  EXPECT_TRUE(solver::rt_blocks_deadband_stages(build("rt_opamp", kOpampWhole, p)).empty());
  // second stage's internal node owned by another block
  const std::vector<BlockSpec> split = {
      {{}, "first", {"in", "fb1", "o1", "U1_x1", "m2", "out"}, {}, false},
      {{}, "second", {"U1_x7"}, {}, false}};
  BlockEngine e = build("rt_opamp", split, two_stage_params());
  const auto stages = solver::rt_blocks_deadband_stages(e);
  // The second stage's output is in block "first" but its internal node U1_x7 is in "second", so
  // it drops out; the first stage has both nodes in one block and stays.
  ASSERT_EQ(stages.size(), 1u);
  EXPECT_EQ(stages[0].node_o, node_of(e, "o1"));
}

TEST(BlockSummary, OneEntryPerBlock) {
  BlockEngine e = build("rt_ladder", {{{}, "b1", {"in", "n1"}, {}, false},
                                      {{}, "b2", {"n2", "n3"}, {}, false}});
  const auto summary = solver::rt_blocks_block_summary(e);
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(summary[0].name, "b1");
  EXPECT_EQ(summary[1].name, "b2");
  // Neither block of this freshly built engine, which has not been stepped, reports a linear part
  // in use.
  for (const auto& s : summary) {
    EXPECT_FALSE(s.linear_part_in_use);
    EXPECT_EQ(s.linear_part_entries, 0u);
  }
}

}  // namespace
