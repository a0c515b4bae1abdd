// Multi-input modal models and their Lur'e form against the state-space form
// stepped directly in physical coordinates, with the dead-band feedback of
// the Lur'e form solved independently to full precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string_view>
#include <vector>

#include "rt_blocks_fixtures.hpp"
#include "solver/modal_mimo.hpp"
#include "solver/rt_blocks.hpp"
#include "solver/rt_linearise.hpp"

namespace {

using solver::DeadbandParams;
using solver::StateSpaceMimo;
using Vec = std::vector<double>;

struct Lcg {
  std::uint64_t state;
  double next() {  // uniform in [-1, 1)
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-52 - 1.0;
  }
};

// A dense random system: state entries in ±0.9/√n keep the eigenvalues well
// inside the unit disc, most of them in complex pairs.
StateSpaceMimo random_system(std::size_t n, std::size_t m, std::size_t p, std::uint64_t seed) {
  Lcg rng{seed};
  StateSpaceMimo s;
  s.n = n;
  s.m = m;
  s.p = p;
  const double scale = 0.9 / std::sqrt(static_cast<double>(n));
  const auto fill = [&](Vec& x, std::size_t count, double k) {
    x.resize(count);
    for (double& v : x) v = k * rng.next();
  };
  fill(s.a, n * n, scale);
  fill(s.b, n * m, 1.0);
  fill(s.c, p * n, 1.0);
  fill(s.d, p * m, 0.5);
  fill(s.drift, n, 0.01);
  fill(s.x0, n, 2.0);
  fill(s.y0, p, 1.0);
  return s;
}

// The state-space form in physical coordinates:
//   y = y0 + c·(h − x0) + d·u,   h ← x0 + drift + a·(h − x0) + b·u.
struct Reference {
  const StateSpaceMimo& s;
  Vec h;

  explicit Reference(const StateSpaceMimo& sys) : s(sys), h(sys.x0) {}

  Vec outputs(const Vec& u) const {
    Vec y(s.y0.begin(), s.y0.begin() + static_cast<std::ptrdiff_t>(s.p));
    for (std::size_t i = 0; i < s.p; ++i) {
      for (std::size_t k = 0; k < s.n; ++k) y[i] += s.c[i * s.n + k] * (h[k] - s.x0[k]);
      for (std::size_t j = 0; j < s.m; ++j) y[i] += s.d[i * s.m + j] * u[j];
    }
    return y;
  }
  void advance(const Vec& u) {
    Vec next(s.n);
    for (std::size_t r = 0; r < s.n; ++r) {
      double v = s.x0[r] + s.drift[r];
      for (std::size_t k = 0; k < s.n; ++k) v += s.a[r * s.n + k] * (h[k] - s.x0[k]);
      for (std::size_t j = 0; j < s.m; ++j) v += s.b[r * s.m + j] * u[j];
      next[r] = v;
    }
    h = next;
  }
};

double largest_abs(const Vec& v) {
  double x = 0.0;
  for (double e : v) x = std::max(x, std::abs(e));
  return x;
}

// Inputs of sample k: an impulse on one input, a step on all, or a sine.
enum class Drive { Impulse0, Impulse1, Step, Sine };
Vec drive(Drive kind, std::size_t m, std::size_t k) {
  Vec u(m, 0.0);
  switch (kind) {
    case Drive::Impulse0: u[0] = k == 0 ? 1.0 : 0.0; break;
    case Drive::Impulse1: u[1] = k == 0 ? 1.0 : 0.0; break;
    case Drive::Step: std::fill(u.begin(), u.end(), 1.0); break;
    case Drive::Sine:
      for (std::size_t j = 0; j < m; ++j) u[j] = std::sin(0.05 * static_cast<double>(k) * (1.0 + static_cast<double>(j)));
      break;
  }
  return u;
}

TEST(ModalMimo, ResponsesMatchTheStateSpaceForm) {
  const StateSpaceMimo sys = random_system(9, 2, 3, 1234);
  auto built = solver::mimo_build(sys);
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->real_lambda.size() + 2 * built->pair_index.size(), 9u);
  EXPECT_FALSE(built->pair_index.empty());
  for (Drive kind : {Drive::Impulse0, Drive::Impulse1, Drive::Step, Drive::Sine}) {
    solver::ModalMimo model = *built;
    Reference ref(sys);
    double worst = 0.0, scale = 1.0;
    Vec y(3);
    for (std::size_t k = 0; k < 300; ++k) {
      const Vec u = drive(kind, 2, k);
      const Vec y_ref = ref.outputs(u);
      ref.advance(u);
      solver::mimo_step(model, u, y);
      for (std::size_t i = 0; i < 3; ++i) worst = std::max(worst, std::abs(y[i] - y_ref[i]));
      scale = std::max(scale, largest_abs(y_ref));
    }
    // rounding of the modal transform, amplified by V's condition only
    EXPECT_LE(worst, 1e-12 * scale) << static_cast<int>(kind);
  }
}

TEST(ModalMimo, PhysicalStateTransfer) {
  const StateSpaceMimo sys = random_system(6, 2, 2, 77);
  auto model = solver::mimo_build(sys);
  ASSERT_TRUE(model) << model.error();
  Lcg rng{5};
  Vec h(6), back(6), scratch(6);
  for (double& v : h) v = rng.next();
  solver::mimo_from_physical(*model, h, scratch);
  solver::mimo_to_physical(*model, back, scratch);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(back[i], h[i], 1e-14) << i;

  // from a loaded state the model runs on like the physical form
  Reference ref(sys);
  ref.h = h;
  Vec y(2);
  for (std::size_t k = 0; k < 100; ++k) {
    const Vec u = drive(Drive::Sine, 2, k);
    const Vec y_ref = ref.outputs(u);
    ref.advance(u);
    solver::mimo_step(*model, u, y);
    for (std::size_t i = 0; i < 2; ++i) ASSERT_NEAR(y[i], y_ref[i], 1e-12) << k;
  }
  solver::mimo_to_physical(*model, back, scratch);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(back[i], ref.h[i], 1e-12) << i;
}

StateSpaceMimo diagonal_system(const Vec& a, std::size_t n) {
  StateSpaceMimo s;
  s.n = n;
  s.m = 1;
  s.p = 1;
  s.a = a;
  s.b.assign(n, 1.0);
  s.c.assign(n, 1.0);
  s.d = {0.0};
  s.drift.assign(n, 0.0);
  s.x0.assign(n, 0.0);
  s.y0 = {0.0};
  return s;
}

TEST(ModalMimo, ModesInIndexOrder) {
  // real 0.5, a pair 0.6 ± 0.7i, real −0.3
  const Vec a = {0.5, 0, 0, 0,  //
                 0, 0.6, 0.7, 0,  //
                 0, -0.7, 0.6, 0,  //
                 0, 0, 0, -0.3};
  auto m = solver::mimo_build(diagonal_system(a, 4));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->real_lambda, (Vec{0.5, -0.3}));
  EXPECT_EQ(m->real_index, (std::vector<std::uint64_t>{0, 3}));
  ASSERT_EQ(m->pair_index, (std::vector<std::uint64_t>{1}));
  EXPECT_DOUBLE_EQ(m->pair_lambda[0], 0.6);
  EXPECT_DOUBLE_EQ(std::abs(m->pair_lambda[1]), 0.7);
}

TEST(ModalMimo, BuildErrors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Vec a;
    std::size_t n;
    const char* error;
  } cases[] = {
      {{-1.0}, 1, "modálny model nie je stabilný (|λ| ≥ 1)"},
      {{0.0, 1.0, -1.0, 0.0}, 2, "modálny model nie je stabilný (|λ| ≥ 1)"},  // |λ| exactly 1
      {{0.5, 0.0, 0.0, 1.5}, 2, "modálny model nie je stabilný (|λ| ≥ 1)"},
      {{nan, 0.0, 0.0, 0.5}, 2, "eig: QR nekonvergovalo"},
  };
  for (const Case& c : cases) {
    auto m = solver::mimo_build(diagonal_system(c.a, c.n));
    ASSERT_FALSE(m) << c.a[0];
    EXPECT_EQ(m.error(), c.error);
  }
  EXPECT_TRUE(solver::mimo_build(diagonal_system({0.0, 0.999, -0.0, 0.0}, 2)));
}

// --- Lur'e form ---

// F ordinary outputs, then per stage v(o) and v(x); c ordinary inputs, then
// one injection per stage. Each stage's voltage falls by 0.2 V per ampere of
// its own injection and feels the other's a little.
StateSpaceMimo lure_system(std::size_t c, std::size_t f, std::size_t nd) {
  const std::size_t n = 5, m = c + nd, p = f + 2 * nd;
  StateSpaceMimo s = random_system(n, m, p, 99 + nd);
  for (std::size_t w = 0; w < nd; ++w) {
    const std::size_t o = f + 2 * w, x = o + 1;
    for (std::size_t j = 0; j < nd; ++j) {
      s.d[o * m + c + j] = j == w ? -0.2 : 0.03;
      s.d[x * m + c + j] = 0.0;
    }
    // stage voltages of some millivolts, across the dead band
    for (std::size_t k = 0; k < n; ++k) s.c[o * n + k] *= 0.01;
    for (std::size_t k = 0; k < n; ++k) s.c[x * n + k] *= 0.002;
    for (std::size_t j = 0; j < c; ++j) s.d[o * m + j] *= 0.02;
    s.y0[o] = 0.002 * static_cast<double>(w + 1);
    s.y0[x] = 0.0005;
  }
  return s;
}

constexpr DeadbandParams kStage{1.0, 0.005, 0.5};

// φ(e) of a stage linearised at v_op, with the library tanh.
double phi(double e, double v_op) {
  const double g = kStage.gout, vdb = kStage.vdb, kdb = kStage.kdb;
  const double t_op = std::tanh(v_op / vdb);
  const double i_op = g * (v_op - vdb * kdb * t_op);
  const double g_op = g * (1.0 - kdb * (1.0 - t_op * t_op));
  return g * (e - vdb * kdb * std::tanh(e / vdb)) - i_op - g_op * (e - v_op);
}

// The physical form with the stages in feedback, injections solved by a
// Newton with a difference Jacobian until they stop moving.
struct LureReference {
  Reference lin;
  std::size_t c, f, nd;
  Vec v_op;

  LureReference(const StateSpaceMimo& s, std::size_t c_, std::size_t f_, std::size_t nd_)
      : lin(s), c(c_), f(f_), nd(nd_) {
    for (std::size_t w = 0; w < nd; ++w) v_op.push_back(s.y0[f + 2 * w] - s.y0[f + 2 * w + 1]);
  }

  Vec residual(const Vec& u) const {
    const Vec y = lin.outputs(u);
    Vec r(nd);
    for (std::size_t w = 0; w < nd; ++w)
      r[w] = u[c + w] - phi(y[f + 2 * w] - y[f + 2 * w + 1], v_op[w]);
    return r;
  }

  Vec step(const Vec& inputs) {
    Vec u(inputs);
    u.resize(c + nd, 0.0);
    for (int it = 0; it < 60; ++it) {
      const Vec r = residual(u);
      if (largest_abs(r) < 1e-17) break;
      // nd ≤ 2: Cramer's rule on the difference Jacobian
      double j[2][2] = {{1, 0}, {0, 1}};
      for (std::size_t k = 0; k < nd; ++k) {
        Vec up = u;
        up[c + k] += 1e-7;
        const Vec rp = residual(up);
        for (std::size_t w = 0; w < nd; ++w) j[w][k] = (rp[w] - r[w]) / 1e-7;
      }
      if (nd == 1) {
        u[c] -= r[0] / j[0][0];
      } else {
        const double det = j[0][0] * j[1][1] - j[0][1] * j[1][0];
        u[c] -= (j[1][1] * r[0] - j[0][1] * r[1]) / det;
        u[c + 1] -= (j[0][0] * r[1] - j[1][0] * r[0]) / det;
      }
    }
    const Vec y = lin.outputs(u);
    lin.advance(u);
    return Vec(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(f));
  }
};

TEST(ModalLure, MatchesThePhysicalFormWithItsStagesInFeedback) {
  for (std::size_t nd : {1u, 2u}) {
    const std::size_t c = 2, f = 2;
    const StateSpaceMimo sys = lure_system(c, f, nd);
    const std::vector<DeadbandParams> stages(nd, kStage);
    auto model = solver::lure_build(sys, c, stages);
    ASSERT_TRUE(model) << model.error();
    EXPECT_EQ(model->p, f + nd);
    EXPECT_EQ(model->stages[0].v_op, sys.y0[f] - sys.y0[f + 1]);
    EXPECT_EQ(model->d_inj[0], -0.2);
    LureReference ref(sys, c, f, nd);
    double worst = 0.0, scale = 0.0, largest_inj = 0.0;
    Vec out(f);
    for (std::size_t k = 0; k < 400; ++k) {
      const Vec u = drive(Drive::Sine, c, k);
      const Vec y_ref = ref.step(u);
      solver::lure_step(*model, u, out);
      for (std::size_t i = 0; i < f; ++i) worst = std::max(worst, std::abs(out[i] - y_ref[i]));
      scale = std::max(scale, largest_abs(y_ref));
      largest_inj = std::max(largest_inj, largest_abs(model->inj));
    }
    // the dead band is crossed: the injections are far from zero
    EXPECT_GT(largest_inj, 1e-4) << nd;
    // the per-sample Newton stops at 1e-5 of |φ| per step, converging
    // quadratically; what is left is far below that
    EXPECT_LE(worst, 1e-10 * scale) << nd;
    EXPECT_GE(model->max_iterations, 2u);
    EXPECT_LE(model->max_iterations, 10u);
    EXPECT_GE(model->total_iterations, 400u * 2);
  }
}

TEST(ModalLure, WithoutStagesItIsThePlainModalModel) {
  const StateSpaceMimo sys = random_system(5, 2, 2, 31);
  auto lure = solver::lure_build(sys, 2, {});
  auto mimo = solver::mimo_build(sys);
  ASSERT_TRUE(lure && mimo);
  Vec a(2), b(2);
  for (std::size_t k = 0; k < 50; ++k) {
    const Vec u = drive(Drive::Sine, 2, k);
    solver::lure_step(*lure, u, a);
    solver::mimo_step(*mimo, u, b);
    ASSERT_EQ(a, b) << k;
  }
  EXPECT_EQ(lure->total_iterations, 50u);
  EXPECT_EQ(lure->max_iterations, 1u);
}

TEST(ModalLure, ProbeShapeErrors) {
  const StateSpaceMimo sys = lure_system(1, 1, 1);  // m = 2, p = 3
  const DeadbandParams one[] = {kStage};
  const DeadbandParams two[] = {kStage, kStage};
  EXPECT_EQ(solver::lure_build(sys, 0, one).error(), "ModalLure: rozmer sondy nesedí");
  EXPECT_EQ(solver::lure_build(sys, 0, two).error(), "ModalLure: rozmer sondy nesedí");  // p < 2d
  EXPECT_TRUE(solver::lure_build(sys, 1, one));
  StateSpaceMimo unstable = sys;
  for (std::size_t i = 0; i < sys.n; ++i) unstable.a[i * sys.n + i] += 3.0;
  EXPECT_EQ(solver::lure_build(unstable, 1, one).error(),
            "modálny model nie je stabilný (|λ| ≥ 1)");
}

TEST(ModalLure, StateTransferAndResetClearTheInjectionHistory) {
  const StateSpaceMimo sys = lure_system(1, 1, 1);
  const DeadbandParams one[] = {kStage};
  auto model = solver::lure_build(sys, 1, one);
  ASSERT_TRUE(model) << model.error();
  Vec out(1);
  for (std::size_t k = 0; k < 30; ++k) solver::lure_step(*model, Vec{std::sin(0.1 * static_cast<double>(k))}, out);
  ASSERT_NE(model->inj[0], 0.0);
  Vec h(sys.n), back(sys.n), scratch(sys.n);
  solver::lure_to_physical(*model, h, scratch);
  solver::lure_from_physical(*model, h, scratch);
  EXPECT_EQ(model->inj[0], 0.0);
  EXPECT_EQ(model->inj_prev[0], 0.0);
  solver::lure_to_physical(*model, back, scratch);
  for (std::size_t i = 0; i < sys.n; ++i) EXPECT_NEAR(back[i], h[i], 1e-13);
  solver::lure_step(*model, Vec{0.3}, out);
  const std::uint64_t total = model->total_iterations;
  solver::lure_reset(*model);
  EXPECT_EQ(model->inj[0], 0.0);
  solver::lure_to_physical(*model, back, scratch);
  for (std::size_t i = 0; i < sys.n; ++i) EXPECT_DOUBLE_EQ(back[i], sys.x0[i]);  // z = 0
  EXPECT_EQ(model->total_iterations, total);
}

TEST(ModalLure, SingularNewtonMatrixKeepsTheStateFinite) {
  // Far outside the dead band φ' = gout·kdb = 0.5, so an own-injection
  // feedthrough of 2 V/A makes the Newton matrix exactly zero.
  StateSpaceMimo s = diagonal_system({0.5}, 1);
  s.m = 1;
  s.p = 2;
  s.b = {0.0};
  s.c = {0.0, 0.0};
  s.d = {2.0, 0.0};
  s.y0 = {0.0, 0.0};
  const DeadbandParams one[] = {{1.0, 1.0, 0.5}};
  auto model = solver::lure_build(s, 0, one);
  ASSERT_TRUE(model) << model.error();
  model->y0[0] = 100.0;  // the stage far beyond its band from the first sample
  Vec none;
  for (int k = 0; k < 3; ++k) solver::lure_step(*model, {}, none);
  EXPECT_TRUE(std::isfinite(model->inj[0]));
  EXPECT_TRUE(std::isfinite(model->real_z[0]));
}

// --- from a block engine ---

solver::BlockEngine opamp_engine(const std::vector<solver::BlockSpec>& specs) {
  solver::ElabParams p = rt_test::fixture_params();
  p.two_stage_opamps = true;
  auto e = solver::rt_blocks_new(rt_test::load_circuit("rt_opamp"), p, specs, 1.0 / 48000.0);
  if (!e) ADD_FAILURE() << e.error();
  return e ? std::move(*e) : solver::BlockEngine{};
}

const std::vector<solver::BlockSpec> kWhole = {
    {{}, "amp", {"in", "fb1", "o1", "U1_x1", "m2", "out", "U1_x7"}, {}, false}};
constexpr std::string_view kProbes[] = {"out", "o1", "fb1"};

// Largest difference of the model's first two outputs ("out", "o1") from the
// engine's nodes over 10 ms of a 1 kHz sine, and the largest |out|.
std::pair<double, double> split_difference(solver::BlockEngine engine, solver::ModalLure model) {
  const std::uint64_t out = *solver::rt_blocks_node_index(engine, "out");
  const std::uint64_t o1 = *solver::rt_blocks_node_index(engine, "o1");
  Vec y(3);
  double worst = 0.0, scale = 0.0;
  for (std::size_t k = 0; k < 480; ++k) {
    const double a =
        0.01 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(k) / 48000.0);
    solver::rt_blocks_step_ab(engine, a, 0.0);
    const Vec u = {a, 0.0};
    solver::lure_step(model, u, y);
    worst = std::max({worst, std::abs(y[0] - engine.x[out]), std::abs(y[1] - engine.x[o1])});
    scale = std::max(scale, std::abs(engine.x[out]));
  }
  return {worst, scale};
}

TEST(LureSplit, ModelFollowsTheEngine) {
  const solver::BlockEngine engine = opamp_engine(kWhole);
  auto model = solver::lure_split(engine, kProbes);
  ASSERT_TRUE(model) << model.error();
  EXPECT_EQ(model->input_count, 2u);
  EXPECT_EQ(model->output_count, 3u);
  EXPECT_EQ(model->stage_count, 2u);  // both op-amp units have a dead band
  EXPECT_EQ(model->m, 4u);

  const auto [worst, scale] = split_difference(engine, *model);
  EXPECT_GT(scale, 0.1);  // gain 11 and 1 of a 10 mV sine
  // measured 3.4e-6 of the output swing (the probe's difference steps)
  EXPECT_LE(worst, 1e-5 * scale);

  // The dead-band feedback earns its keep: with the stages made linear
  // (kdb = 0, so φ ≡ 0) the same model is several times further off.
  solver::ModalLure linear = *model;
  for (solver::LureStage& st : linear.stages) {
    st.kdb = 0.0;
    st.i_op = st.gout * st.v_op;
    st.g_op = st.gout;
  }
  const double linear_worst = split_difference(engine, linear).first;
  EXPECT_LT(worst, 0.3 * linear_worst);
}

TEST(LureSplit, Errors) {
  const solver::BlockEngine engine = opamp_engine(kWhole);
  constexpr std::string_view missing[] = {"out", "nope", "o1"};
  EXPECT_EQ(solver::lure_split(engine, missing).error(), "chýba net nope");
  // blocks that read later blocks cannot be probed
  auto split = solver::rt_blocks_new(rt_test::load_circuit("rt_ladder"), rt_test::fixture_params(),
                                     std::vector<solver::BlockSpec>{
                                         {{}, "b1", {"in", "n1"}, {{"n1", 1000.0, "n2"}}, false},
                                         {{}, "b2", {"n2", "n3"}, {}, false}},
                                     1.0 / 48000.0);
  ASSERT_TRUE(split) << split.error();
  ASSERT_FALSE(solver::rt_blocks_feedback_pairs(*split).empty());
  constexpr std::string_view ladder[] = {"n1", "n2", "n3"};
  EXPECT_EQ(solver::lure_split(*split, ladder).error(),
            "zadná časť: sonda zlyhala (spätné väzby?)");
}

}  // namespace
