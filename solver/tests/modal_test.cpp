#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "solver/eig.hpp"
#include "solver/modal.hpp"
#include "solver/state_space.hpp"

namespace {

using solver::ModalModel;
using solver::StateSpaceModel;
using Vec = std::vector<double>;

// ---- reference arithmetic on the physical system ----

Vec mat_vec(const Vec& a, const Vec& x) {
  const std::size_t n = x.size();
  Vec y(n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) y[i] += a[i * n + j] * x[j];
  return y;
}

double dot(const Vec& a, const Vec& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

double max_abs_diff(const Vec& a, const Vec& b) {
  double m = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::fmax(m, std::fabs(a[i] - b[i]));
  return m;
}

double max_abs(const Vec& a) {
  double m = 0.0;
  for (double x : a) m = std::fmax(m, std::fabs(x));
  return m;
}

// One sample of the state-space system: returns y, advances x.
double ss_step(const StateSpaceModel& s, Vec& x, double u) {
  const double y = dot(s.c, x) + s.d * u;
  Vec next = mat_vec(s.a, x);
  for (std::size_t i = 0; i < s.n; ++i) next[i] += s.b[i] * u;
  x = next;
  return y;
}

// ---- test systems ----

struct Mode {
  double re;
  double im;  // > 0 for a pair
  double bm;  // modal input weight (both coordinates of a pair)
  double cm;  // modal output weight
};

// A = S·D·S⁻¹ for a fixed, well-conditioned S (I plus a small deterministic
// pattern) and D block diagonal from the modes; b = S·bm, cᵀ = cmᵀ·S⁻¹, so the
// modes carry the given weights.
StateSpaceModel system_with_modes(const std::vector<Mode>& modes, double d) {
  std::size_t n = 0;
  for (const Mode& m : modes) n += m.im > 0 ? 2 : 1;
  Vec dm(n * n, 0.0), bm(n, 0.0), cm(n, 0.0);
  std::size_t k = 0;
  for (const Mode& m : modes) {
    dm[k * n + k] = m.re;
    bm[k] = m.bm;
    cm[k] = m.cm;
    if (m.im > 0) {
      dm[k * n + k + 1] = m.im;
      dm[(k + 1) * n + k] = -m.im;
      dm[(k + 1) * n + k + 1] = m.re;
      bm[k + 1] = m.bm;
      cm[k + 1] = -m.cm;
      k += 2;
    } else {
      k += 1;
    }
  }
  Vec s(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      s[i * n + j] = (i == j ? 1.0 : 0.0) + 0.3 * std::sin(1.7 * static_cast<double>(i * n + j) + 0.4);
  const auto s_inv = solver::eig_vectors(s, n);  // a general inverse
  EXPECT_TRUE(s_inv.has_value());

  StateSpaceModel sys;
  sys.n = n;
  sys.a.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      double acc = 0.0;
      for (std::size_t p = 0; p < n; ++p)
        for (std::size_t q = 0; q < n; ++q) acc += s[i * n + p] * dm[p * n + q] * (*s_inv)[q * n + j];
      sys.a[i * n + j] = acc;
    }
  sys.b = mat_vec(s, bm);
  sys.c.assign(n, 0.0);
  for (std::size_t l = 0; l < n; ++l)
    for (std::size_t q = 0; q < n; ++q) sys.c[l] += cm[q] * (*s_inv)[q * n + l];
  sys.x0.assign(n, 0.0);
  sys.d = d;
  return sys;
}

// Real modes of both signs and pairs, all stable, every mode with weight.
const std::vector<Mode> kMixedModes = {{0.9, 0, 1.0, 0.5},   {-0.7, 0, 0.8, 1.0},
                                       {0.3, 0, -1.0, 0.4},  {0.5, 0.6, 0.7, 0.9},
                                       {-0.2, 0.8, 1.1, -0.6}, {0.95, 0.1, 0.2, 0.3}};

StateSpaceModel mixed_system() { return system_with_modes(kMixedModes, 0.25); }

// Like mixed_system, but the negative real mode and one pair get no input:
// any positive tolerance drops them, so only their initial coordinates live.
StateSpaceModel system_with_unexcited_modes() {
  std::vector<Mode> modes = kMixedModes;
  modes[1].bm = 0.0;  // −0.7
  modes[4].bm = 0.0;  // −0.2 ± 0.8i
  return system_with_modes(modes, 0.25);
}

std::size_t kept_states(const ModalModel& m) {
  return m.real_modes.size() + 2 * m.complex_modes.size();
}

// ---- build ----

TEST(ModalBuild, WorkedExampleOfOneRealMode) {
  StateSpaceModel sys;
  sys.n = 1;
  sys.a = {0.5};
  sys.b = {1.0};
  sys.c = {2.0};
  sys.x0 = {0.0};
  sys.d = 0.1;
  auto m = solver::modal_build(sys, 1e-9);
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->real_modes.size(), 1u);
  EXPECT_TRUE(m->complex_modes.empty());
  EXPECT_EQ(m->real_modes[0].index, 0u);
  EXPECT_EQ(m->real_modes[0].lambda, 0.5);
  EXPECT_EQ(m->real_modes[0].b, 1.0);
  EXPECT_EQ(m->real_modes[0].c, 2.0);

  const double expect[] = {0.1, 2.0, 1.0, 0.5, 0.25, 0.125};
  Vec x = {0.0};
  for (int i = 0; i < 6; ++i) {
    const double u = i == 0 ? 1.0 : 0.0;
    EXPECT_EQ(solver::modal_step(*m, u), expect[i]) << i;
    EXPECT_EQ(ss_step(sys, x, u), expect[i]) << i;
  }
  EXPECT_EQ(m->counter, 6u);
  const auto check = solver::modal_impulse_check(*m, sys, 256);
  EXPECT_EQ(check.largest_difference, 0.0);
  EXPECT_EQ(check.largest_reference, 2.0);
}

TEST(ModalBuild, EmptySystemIsTheDirectTerm) {
  StateSpaceModel sys;
  sys.d = -0.75;
  auto m = solver::modal_build(sys, 1e-9);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(kept_states(*m), 0u);
  EXPECT_TRUE(m->eigenvalues.empty());
  EXPECT_EQ(solver::modal_step(*m, 2.0), -1.5);
  const auto check = solver::modal_impulse_check(*m, sys, 256);
  EXPECT_EQ(check.largest_difference, 0.0);
  EXPECT_EQ(check.largest_reference, 0.75);
}

TEST(ModalBuild, ModesKeepTheirEigenvaluesAndPairsOnce) {
  const StateSpaceModel sys = mixed_system();
  auto m = solver::modal_build(sys, 0.0);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->n, 9u);
  EXPECT_EQ(m->real_modes.size(), 3u);
  EXPECT_EQ(m->complex_modes.size(), 3u);
  EXPECT_EQ(m->eigenvalues.size(), 6u);
  EXPECT_EQ(m->d, 0.25);
  for (const auto& c : m->complex_modes) EXPECT_GT(c.im, 0.0);
  // index order, pairs once at their first index
  for (std::size_t i = 1; i < m->eigenvalues.size(); ++i) {
    const auto& prev = m->eigenvalues[i - 1];
    EXPECT_EQ(m->eigenvalues[i].index, prev.index + (prev.im != 0.0 ? 2 : 1));
  }
  double sum_re = 0.0;  // the trace: each pair counts twice
  for (const auto& e : m->eigenvalues) sum_re += e.im != 0.0 ? 2 * e.re : e.re;
  EXPECT_NEAR(sum_re, 0.9 - 0.7 + 0.3 + 2 * (0.5 - 0.2 + 0.95), 1e-12);
}

TEST(ModalBuild, ToleranceDropsModesWithoutWeight) {
  const StateSpaceModel sys = system_with_unexcited_modes();
  auto all = solver::modal_build(sys, 0.0);
  auto some = solver::modal_build(sys, 1e-9);
  auto negative = solver::modal_build(sys, -1.0);
  ASSERT_TRUE(all && some && negative);
  EXPECT_EQ(kept_states(*all), 9u);
  EXPECT_EQ(kept_states(*negative), 9u);
  EXPECT_EQ(kept_states(*some), 6u);  // the real −0.7 and the pair −0.2 ± 0.8i are gone
  EXPECT_EQ(some->eigenvalues.size(), 6u);
  for (const auto& r : some->real_modes) EXPECT_GT(r.lambda, 0.0);
  for (const auto& c : some->complex_modes) EXPECT_GT(c.re, 0.0);
}

TEST(ModalBuild, UnstableSystemIsAccepted) {
  const StateSpaceModel sys = system_with_modes(
      {{1.5, 0, 1.0, 1.0}, {0.0, 1.0, 1.0, 1.0}, {-1.0, 0, 1.0, 1.0}, {0.5, 0, 1.0, 1.0}}, 0.0);
  auto m = solver::modal_build(sys, 1e-9);
  ASSERT_TRUE(m) << m.error();
  // |λ| ≥ 1 divides the weight by 1e-15: those modes are kept and dwarf the
  // stable 0.5, which the tolerance drops.
  ASSERT_EQ(m->real_modes.size(), 2u);
  ASSERT_EQ(m->complex_modes.size(), 1u);
  EXPECT_NEAR(m->complex_modes[0].re, 0.0, 1e-12);
  EXPECT_NEAR(m->complex_modes[0].im, 1.0, 1e-12);
  for (const auto& r : m->real_modes) EXPECT_NEAR(std::fabs(r.lambda), r.lambda > 0 ? 1.5 : 1.0, 1e-12);
}

TEST(ModalBuild, ErrorTexts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Vec shift(30 * 30, 0.0);  // a Jordan chain long enough that its eigenvectors underflow
  for (std::size_t i = 0; i + 1 < 30; ++i) shift[i * 30 + i + 1] = 1.0;
  struct Case {
    Vec a;
    std::size_t n;
    std::string text;
  };
  const Case cases[] = {
      {{nan}, 1, "eig: QR nekonvergovalo"},
      {{1.0, 2.0, nan, 0.0}, 2, "eig: QR nekonvergovalo"},
      {shift, 30, "eig: vlastné vektory sú singulárne"},
      // nilpotent: the computed eigenvectors do not satisfy A·v = 0·v
      {{0.0, 1.0, 0.0, 0.0}, 2, "eig: rozklad nesedí (chyba 2.22e-16 voči 2.22e-16)"},
  };
  for (const Case& c : cases) {
    StateSpaceModel sys;
    sys.n = c.n;
    sys.a = c.a;
    sys.b.assign(c.n, 1.0);
    sys.c.assign(c.n, 1.0);
    sys.x0.assign(c.n, 0.0);
    auto m = solver::modal_build(sys, 1e-9);
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error(), c.text);
  }
}

// ---- stepping ----

TEST(ModalStep, FollowsTheStateSpaceSystem) {
  const StateSpaceModel sys = mixed_system();
  auto m = solver::modal_build(sys, 0.0);
  ASSERT_TRUE(m) << m.error();
  Vec x(sys.n, 0.0);
  Vec y_ref, y_mod;
  for (int i = 0; i < 400; ++i) {
    const double u = std::sin(0.37 * i) + (i % 7 == 0 ? 1.0 : 0.0);
    y_ref.push_back(ss_step(sys, x, u));
    y_mod.push_back(solver::modal_step(*m, u));
  }
  // rounding only: both run the same linear recursion in another basis
  EXPECT_LE(max_abs_diff(y_ref, y_mod), 1e-12 * max_abs(y_ref));
  EXPECT_EQ(m->counter, 400u);
}

TEST(ModalImpulseCheck, AcceptsTheModelAndRejectsAPerturbedSystem) {
  const StateSpaceModel sys = mixed_system();
  auto m = solver::modal_build(sys, 1e-9);
  ASSERT_TRUE(m) << m.error();
  solver::modal_step(*m, 3.0);  // the check starts from zero states whatever the model holds
  const ModalModel before = *m;
  const auto good = solver::modal_impulse_check(*m, sys, 256);
  EXPECT_LE(good.relative_error(), 1e-12);
  EXPECT_GT(good.largest_reference, 0.0);
  EXPECT_EQ(m->real_states, before.real_states);
  EXPECT_EQ(m->counter, before.counter);

  struct Perturbation {
    const char* what;
    void (*apply)(StateSpaceModel&);
  };
  const Perturbation perturbations[] = {
      {"a", [](StateSpaceModel& s) { s.a[3 * s.n + 4] += 0.01; }},
      {"b", [](StateSpaceModel& s) { s.b[2] *= 1.01; }},
      {"c", [](StateSpaceModel& s) { s.c[5] += 0.01; }},
      {"d", [](StateSpaceModel& s) { s.d += 0.01; }},
  };
  for (const auto& p : perturbations) {
    StateSpaceModel other = sys;
    p.apply(other);
    EXPECT_GT(solver::modal_impulse_check(*m, other, 256).relative_error(), 1e-3) << p.what;
  }
}

TEST(ModalImpulseCheck, ZeroResponseUsesTheFloor) {
  solver::ImpulseCheck c{2e-12, 0.0};
  EXPECT_DOUBLE_EQ(c.relative_error(), 2e-3);
}

// ---- physical state ----

// to_physical after m input-free steps from from_physical(x) is Aᵐ·x, kept
// modes simulated and dropped ones advanced in closed form; odd and even m
// for the negative real mode.
TEST(ModalPhysical, AdvanceWithoutInputIsAPowerOfA) {
  for (double tol : {0.0, 1e-9}) {
    const StateSpaceModel sys = system_with_unexcited_modes();
    auto m = solver::modal_build(sys, tol);
    ASSERT_TRUE(m) << m.error();
    const Vec x0 = {0.3, -1.2, 0.5, 0.8, -0.1, 0.9, 0.4, -0.6, 1.1};
    for (std::uint64_t steps : {0u, 1u, 7u, 8u, 57u}) {
      solver::modal_from_physical(*m, x0);
      for (std::uint64_t i = 0; i < steps; ++i) solver::modal_step(*m, 0.0);
      EXPECT_EQ(m->counter, steps);
      Vec x(sys.n), work(sys.n);
      solver::modal_to_physical(*m, x, work);
      Vec expect = x0;
      for (std::uint64_t i = 0; i < steps; ++i) expect = mat_vec(sys.a, expect);
      EXPECT_LE(max_abs_diff(x, expect), 1e-12) << "tol " << tol << ", " << steps << " steps";
    }
  }
}

// The dropped modes of this system get no input, so with input too the
// modal model's physical state is the system's.
TEST(ModalPhysical, AdvanceWithInputFollowsTheSystem) {
  const StateSpaceModel sys = system_with_unexcited_modes();
  auto m = solver::modal_build(sys, 1e-9);
  ASSERT_TRUE(m) << m.error();
  ASSERT_LT(kept_states(*m), sys.n);
  Vec x = {0.3, -1.2, 0.5, 0.8, -0.1, 0.9, 0.4, -0.6, 1.1};
  solver::modal_from_physical(*m, x);
  for (int i = 0; i < 33; ++i) {
    const double u = std::cos(0.21 * i);
    solver::modal_step(*m, u);
    ss_step(sys, x, u);
  }
  Vec got(sys.n), work(sys.n);
  solver::modal_to_physical(*m, got, work);
  EXPECT_LE(max_abs_diff(got, x), 1e-12);
}

TEST(ModalPhysical, RoundTripAndReset) {
  const StateSpaceModel sys = system_with_unexcited_modes();
  auto m = solver::modal_build(sys, 1e-9);
  ASSERT_TRUE(m) << m.error();
  const Vec x0 = {1.0, 2.0, -3.0, 0.5, 0.25, -0.125, 4.0, 0.0, -1.0};
  Vec x(sys.n), work(sys.n);

  solver::modal_from_physical(*m, x0);
  EXPECT_EQ(m->counter, 0u);
  solver::modal_to_physical(*m, x, work);
  EXPECT_LE(max_abs_diff(x, x0), 1e-13 * max_abs(x0));

  solver::modal_step(*m, 1.0);
  solver::modal_reset(*m);
  EXPECT_EQ(m->counter, 0u);
  solver::modal_to_physical(*m, x, work);
  EXPECT_EQ(x, Vec(sys.n, 0.0));
}

// Wrong buffer sizes are a caller's mistake: they stop the program in every
// build type rather than read or write past the end.
TEST(ModalPhysicalDeathTest, WrongBufferSizesStop) {
  const StateSpaceModel sys = mixed_system();
  auto m = solver::modal_build(sys, 1e-9);
  ASSERT_TRUE(m) << m.error();
  Vec x(sys.n), work(sys.n + 1), short_x(sys.n - 1);
  EXPECT_DEATH(solver::modal_to_physical(*m, x, work), "work buffer must hold exactly n values");
  EXPECT_DEATH(solver::modal_to_physical(*m, short_x, std::span<double>(work).first(sys.n)),
               "state buffer shorter than n");
  EXPECT_DEATH(solver::modal_from_physical(*m, short_x), "state buffer shorter than n");
  StateSpaceModel short_b = sys;
  short_b.b.pop_back();
  EXPECT_DEATH((void)solver::modal_build(short_b, 1e-9), "system vectors shorter than n");
  EXPECT_DEATH((void)solver::modal_impulse_check(*m, short_b, 4), "system vectors shorter than n");
}

// Installing a newer fit: the state goes out through the physical form of the
// running model and into the new one, which then continues the response.
TEST(ModalPhysical, HandOverBetweenModelsContinuesTheResponse) {
  const StateSpaceModel sys = mixed_system();
  auto running = solver::modal_build(sys, 0.0);
  auto fresh = solver::modal_build(sys, 0.0);
  ASSERT_TRUE(running && fresh);
  Vec x(sys.n, 0.0);
  for (int i = 0; i < 20; ++i) {
    solver::modal_step(*running, 0.5);
    ss_step(sys, x, 0.5);
  }
  Vec phys(sys.n), work(sys.n);
  solver::modal_to_physical(*running, phys, work);
  solver::modal_from_physical(*fresh, phys);
  Vec y_ref, y_new;
  for (int i = 0; i < 50; ++i) {
    y_ref.push_back(ss_step(sys, x, 0.0));
    y_new.push_back(solver::modal_step(*fresh, 0.0));
  }
  EXPECT_LE(max_abs_diff(y_ref, y_new), 1e-12 * max_abs(y_ref));
}

}  // namespace
