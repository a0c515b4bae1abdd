// Device stamps and assembly: worked values, limiting, bypass, noise terms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "solver/devices.hpp"
#include "solver/element.hpp"
#include "solver/mna.hpp"
#include "solver/math_functions.hpp"

namespace {

using namespace solver;

const double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double VT = 0.02585;

struct Result {
  std::vector<double> jm;
  std::vector<double> f;
  bool limited = false;
  double j(NodeId r, NodeId c, std::size_t n) const { return jm[(r - 1) * n + (c - 1)]; }
};

// Assembles into zeroed storage; with a memory when one is given.
Result assemble(const MnaSystem& sys, const std::vector<double>& x, std::vector<double>* mem = nullptr,
                double lambda = 1.0) {
  Result r{std::vector<double>(sys.n * sys.n, 0.0), std::vector<double>(sys.n, 0.0)};
  r.limited = mem ? newton_assemble(sys, x, *mem, lambda, r.jm, r.f)
                  : newton_assemble(sys, x, lambda, r.jm, r.f);
  return r;
}

Result assemble_block(const MnaSystem& sys, const std::vector<double>& x) {
  Result r{std::vector<double>(sys.n * sys.n, 0.0), std::vector<double>(sys.n, 0.0)};
  newton_assemble_block(sys, x, 1.0, r.jm, r.f);
  return r;
}

MnaSystem one(Element e, std::size_t unknowns) {
  return MnaSystem::from_elements({std::move(e)}, unknowns + 1);
}

TEST(Mna, EmptySystemWritesNothing) {
  const MnaSystem sys = MnaSystem::from_elements({}, 1);
  std::vector<double> jm{7.0};
  std::vector<double> f{7.0};
  std::vector<double> mem;
  EXPECT_FALSE(newton_assemble(sys, {}, mem, 1.0, jm, f));
  EXPECT_EQ(jm[0], 7.0);
  EXPECT_EQ(f[0], 7.0);
}

TEST(Mna, GminOnEveryDiagonal) {
  const MnaSystem sys = MnaSystem::from_elements({}, 3);
  const Result r = assemble(sys, {2.0, -3.0});
  EXPECT_EQ(r.jm, (std::vector<double>{1e-9, 0, 0, 1e-9}));
  EXPECT_DOUBLE_EQ(r.f[0], 2e-9);
  EXPECT_DOUBLE_EQ(r.f[1], -3e-9);
  const Result b = assemble_block(sys, {2.0, -3.0});
  EXPECT_EQ(b.jm, (std::vector<double>{0, 0, 0, 0}));
}

TEST(Mna, GroundedElementStampsNothingButKeepsMemoryAndCache) {
  MnaSystem sys = MnaSystem::from_elements(
      {el::Diode{0, 0, 1e-14, 1.0, {}}, el::Pmos{0, 0, 0, 1e-3, -1.0, 0.0}, el::OpAmp{0, 0, 0, 1e3, 10, 1}},
      2);
  set_bypass_tolerance(sys, 1e-6);
  std::vector<double> mem{0.3, nan, 2.0};
  const Result r = assemble(sys, {0.5}, &mem);
  EXPECT_EQ(r.jm, (std::vector<double>{1e-9}));
  EXPECT_EQ(r.f, (std::vector<double>{0.5e-9}));
  EXPECT_EQ(mem[0], 0.0);  // vd = 0, no limiting below vcrit
  EXPECT_EQ(mem[2], 0.0);  // drive 0 is within the step
  EXPECT_EQ(sys.bypass_cache[0][0], 0.0);
  EXPECT_EQ(sys.bypass_cache[1][6], 0.0);
}

TEST(Mna, ExponentialContinuesLinearlyAboveTheKnee) {
  const double e40 = std::exp(40.0);
  EXPECT_EQ(device::EXP_AT_KNEE, e40);
  EXPECT_EQ(device::knee_exp(41.0).e, 2.0 * e40);
  EXPECT_EQ(device::knee_exp(41.0).de, e40);
  EXPECT_EQ(device::knee_exp(40.0).e, e40);
  EXPECT_EQ(device::knee_exp(-800.0).e, 0.0);
}

TEST(Diode, LimitingWorkedExample) {
  const MnaSystem sys = one(el::Diode{1, 0, 1e-14, 1.0, {}}, 1);
  std::vector<double> mem{0.6};
  const Result r = assemble(sys, {0.9}, &mem);
  const double l = 0.6 + VT * std::log((0.9 - 0.6) / VT + 1.0);
  EXPECT_NEAR(VT * std::log(VT / (std::sqrt(2.0) * 1e-14)), 0.72985, 1e-5);  // vcrit
  EXPECT_NEAR(l, 0.66551, 1e-5);
  EXPECT_TRUE(r.limited);
  EXPECT_NEAR(mem[0], l, 1e-15);
  const double e = std::exp(mem[0] / VT);
  const double i = 1e-14 * (e - 1.0);
  const double g = 1e-14 * e / VT;
  EXPECT_NEAR(r.f[0], i + g * (0.9 - mem[0]) + 0.9e-9, 1e-12 * i);
  EXPECT_NEAR(r.jm[0], g + 1e-9, 1e-12 * g);
}

TEST(Diode, LimitingBranches) {
  const MnaSystem sys = one(el::Diode{1, 0, 1e-14, 1.0, {}}, 1);
  struct Case {
    double vd, mem, l;
    bool limited;
  };
  const double vcrit = VT * fast_ln(VT / (1.4142135623730951 * 1e-14));
  for (const Case c : {
           Case{0.9, nan, 0.9, false},                          // no previous value
           Case{0.7, 0.2, 0.7, false},                          // below vcrit
           Case{0.8, 0.78, 0.8, false},                         // small step
           Case{0.9, -0.1, VT * fast_ln(0.9 / VT), true},       // from reverse bias
           Case{0.9, 0.0, VT * fast_ln(0.9 / VT), true},        // m ≤ 0
       }) {
    std::vector<double> mem{c.mem};
    const Result r = assemble(sys, {c.vd}, &mem);
    EXPECT_EQ(r.limited, c.limited) << c.vd << " after " << c.mem;
    EXPECT_DOUBLE_EQ(mem[0], c.l) << c.vd << " after " << c.mem;
  }
  // arg ≤ 0 cannot happen for vd > vcrit > 0 and m > 0 with a forward step;
  // a backward step from a high memory stays above vcrit:
  std::vector<double> mem{2.0};
  const Result r = assemble(sys, {0.8}, &mem);
  EXPECT_TRUE(r.limited);
  EXPECT_DOUBLE_EQ(mem[0], vcrit);  // arg = (0.8 − 2)/nVt + 1 < 0
}

TEST(Diode, BlockAssemblyAtZeroBias) {
  const MnaSystem sys = one(el::Diode{1, 0, 1e-12, 1.5, {}}, 1);
  const Result r = assemble_block(sys, {0.0});
  EXPECT_EQ(r.f[0], 0.0);
  EXPECT_DOUBLE_EQ(r.jm[0], 1e-12 / (1.5 * VT));
}

TEST(Diode, ZenerConductsIsAtZeroBiasAndBreaksDown) {
  // The breakdown term is −is·(E(w) − 1): at zero bias it leaves +is·(1 − e^(−vz/nVt)).
  const MnaSystem sys = one(el::Diode{1, 0, 1e-9, 1.0, 5.1}, 1);
  const Result zero = assemble_block(sys, {0.0});
  EXPECT_DOUBLE_EQ(zero.f[0], 1e-9 * (1.0 - std::exp(-5.1 / VT)));
  const Result brk = assemble_block(sys, {-5.5});
  const double w = (5.5 - 5.1) / VT;
  EXPECT_NEAR(brk.f[0], -1e-9 * (std::exp(w) - 1.0) + 1e-9 * (std::exp(-5.5 / VT) - 1.0), 1e-12);
}

TEST(DiodeRs, SolvesTheSeriesEquation) {
  // i = is·(e^((v − i·rs)/nVt) − 1) in closed form
  for (const bool fast : {false, true}) {
    MnaSystem sys = one(el::DiodeRs{1, 2, 1e-12, 1.8, 47.0}, 2);
    sys.fast_exp = fast;
    for (const double v : {-1.0, 0.0, 0.3, 0.6, 1.2, 5.0}) {
      const Result r = assemble_block(sys, {v, 0.0});
      const double i = r.f[0];
      EXPECT_NEAR(i, -r.f[1], 1e-18);
      const double implicit = 1e-12 * (std::exp((v - i * 47.0) / (1.8 * VT)) - 1.0);
      // the table interpolates ω to a few 1e-9 relative: an error of that times is
      const double tol = fast ? 1e-8 * std::fabs(i) + 5e-9 * 1e-12 : 1e-12 * std::fabs(i) + 1e-14 * 1e-12;
      EXPECT_NEAR(i, implicit, tol) << v << " " << fast;
    }
  }
}

TEST(Bjt, FrozenTransistorIsLinear) {
  el::Bjt t{1, 2, 3, 1e-14, 1.0, 100.0, 5.0, false, 0.0, 0.0, 0.0, {}};
  t.lin = std::pair{0.62, -4.0};
  const MnaSystem sys = one(t, 3);
  const std::vector<double> x0{1.0, 2.0, 3.0};
  const std::vector<double> x1{-5.0, 0.2, 4.0};
  const Result a = assemble_block(sys, x0);
  const Result b = assemble_block(sys, x1);
  EXPECT_EQ(a.jm, b.jm);
  for (std::size_t r = 0; r < 3; ++r) {
    double lin = a.f[r];
    for (std::size_t c = 0; c < 3; ++c) lin += a.jm[r * 3 + c] * (x1[c] - x0[c]);
    EXPECT_NEAR(b.f[r], lin, 1e-12 * std::fabs(lin) + 1e-18);
  }
  // A NaN operating point (not yet filled by the partition) is not frozen.
  t.lin = std::pair{nan, nan};
  const MnaSystem live = one(t, 3);
  EXPECT_NE(assemble_block(live, x0).jm, assemble_block(live, x1).jm);
}

TEST(Bjt, ShotNoiseTermsHaveNoJacobian) {
  el::Bjt t{1, 2, 3, 1e-14, 1.0, 100.0, 5.0, true, 0.0, 0.0, 0.0, {}};
  const std::vector<double> x{5.0, 0.65, 0.0};
  const Result quiet = assemble_block(one(t, 3), x);
  t.nq = 3.2e-19;
  t.xc = 2.0;
  t.xb = -3.0;
  const Result noisy = assemble_block(one(t, 3), x);
  EXPECT_EQ(quiet.jm, noisy.jm);
  const double e1 = std::exp(0.65 / VT);
  const double e2 = std::exp(-4.35 / VT);
  const double ict = 1e-14 * (e1 - e2);
  const double ibe = 1e-14 / 100.0 * (e1 - 1.0);
  const double inc = 2.0 * std::sqrt(3.2e-19 * ict);
  const double inb = -3.0 * std::sqrt(3.2e-19 * ibe);
  // the differences cancel the device currents: a few ulps of those
  const auto tol = [](double f) { return 4e-16 * std::fabs(f) + 1e-25; };
  EXPECT_NEAR(noisy.f[0] - quiet.f[0], inc, tol(quiet.f[0]));
  EXPECT_NEAR(noisy.f[1] - quiet.f[1], inb, tol(quiet.f[1]));
  EXPECT_NEAR(noisy.f[2] - quiet.f[2], -(inc + inb), tol(quiet.f[2]));
}

TEST(Bjt, PnpMirrorsNpn) {
  const el::Bjt npn{1, 2, 3, 1e-14, 1.2, 150.0, 3.0, true, 0.0, 0.0, 0.0, {}};
  el::Bjt pnp = npn;
  pnp.npn = false;
  const Result a = assemble_block(one(npn, 3), {3.0, 0.7, 0.05});
  const Result b = assemble_block(one(pnp, 3), {-3.0, -0.7, -0.05});
  for (std::size_t r = 0; r < 3; ++r) EXPECT_DOUBLE_EQ(a.f[r], -b.f[r]);
  EXPECT_EQ(a.jm, b.jm);
}

TEST(Pmos, OrientationFollowsTheHigherEnd) {
  MnaSystem sys = one(el::Pmos{1, 2, 3, 2e-3, -1.0, 0.02}, 3);
  set_bypass_tolerance(sys, 1e-9);
  assemble_block(sys, {1.0, 0.0, 1.0});  // v(d) = v(s): hi = s
  EXPECT_EQ(sys.bypass_cache[0][6], 0.0);
  const Result fwd = assemble_block(sys, {5.0, 2.0, 1.0});  // v(d) > v(s): d acts as source
  EXPECT_EQ(sys.bypass_cache[0][6], 1.0);
  EXPECT_EQ(sys.bypass_cache[0][7], 3.0);  // vsg from d
  // saturation from d: I = kp/2·vov²·(1 + λ·vsd), vov ≈ 3 − 1
  const double i = 0.5 * 2e-3 * 4.0 * (1.0 + 0.02 * 4.0);
  EXPECT_NEAR(fwd.f[0], i, 1e-9);
  EXPECT_NEAR(fwd.f[2], -i, 1e-9);
}

TEST(Pmos, LinearAndSaturationRegions) {
  const MnaSystem sys = one(el::Pmos{1, 2, 3, 1e-3, -1.0, 0.0}, 3);
  // s = 5, g = 2: vov = 2 (softplus exact above its cut). Linear at vsd = 1:
  const Result lin = assemble_block(sys, {4.0, 2.0, 5.0});
  EXPECT_DOUBLE_EQ(lin.f[2], 1e-3 * (2.0 * 1.0 - 0.5));
  const Result sat = assemble_block(sys, {0.0, 2.0, 5.0});
  EXPECT_DOUBLE_EQ(sat.f[2], 0.5 * 1e-3 * 4.0);
  // symmetric form: in saturation the drain end is off, so the same current
  MnaSystem sym = sys;
  sym.pmos_symmetric = true;
  EXPECT_NEAR(assemble_block(sym, {0.0, 2.0, 5.0}).f[2], 0.5 * 1e-3 * 4.0, 1e-15);
}

// In saturation gds = λ·0.5·k·vov², multiplied in that order (the product
// regrouped as λ·(0.5·k·vov²) differs in the last bit for some of these).
TEST(Channel, SaturationOutputConductanceToTheBit) {
  struct Case {
    bool pmos;
    double k, lambda, vg;
  };
  for (const Case c : {Case{true, 2e-3, 0.02, 0.5}, Case{true, 2e-3, 0.05, 1.0},
                       Case{true, 2e-3, 0.0123, 1.0}, Case{true, 1e-3, 0.02, 2.0},
                       Case{false, 1e-3, 0.05, -0.5}, Case{false, 2e-3, 0.0123, -0.5},
                       Case{false, 1.5e-3, 0.02, -1.0}}) {
    if (c.pmos) {
      // s = 5 V is the source, d = 0 V: saturated, with an overdrive beyond 30
      // widths, where softplus is exact
      const MnaSystem sys = one(el::Pmos{1, 2, 3, c.k, -1.0, c.lambda}, 3);
      const double vov = device::MOS_WIDTH * ((5.0 - c.vg - 1.0) / device::MOS_WIDTH);
      const Result r = assemble_block(sys, {0.0, c.vg, 5.0});
      EXPECT_EQ(r.j(3, 1, 3), -(c.lambda * 0.5 * c.k * (vov * vov)))
          << c.k << " " << c.lambda << " " << c.vg;
    } else {
      // d = 10 V, s = 0 V, ns below the floor: w = 1 mV
      const MnaSystem sys = one(el::Njfet{1, 2, 3, c.k, -2.0, c.lambda, 0.0, 0.0, 0.0}, 3);
      const double vov = 0.001 * ((c.vg + 2.0) / 0.001);
      const Result r = assemble_block(sys, {10.0, c.vg, 0.0});
      EXPECT_EQ(r.j(1, 1, 3), c.lambda * 0.5 * (2.0 * c.k) * (vov * vov))
          << c.k << " " << c.lambda << " " << c.vg;
    }
  }
}

TEST(Njfet, SaturationCurrentAndNoise) {
  el::Njfet j{1, 2, 3, 1e-3, -2.0, 0.01, 0.0, 0.0, 0.0};  // ns below the floor: 0.001
  // d = 10, g = 0, s = 0: vov = 2, saturation: β·vov²·(1 + λ·vds)
  const Result sat = assemble_block(one(j, 3), {10.0, 0.0, 0.0});
  EXPECT_NEAR(sat.f[0], 1e-3 * 4.0 * 1.1, 1e-15);
  j.nb = 1.6e-20;
  j.xn = 0.5;
  const Result noisy = assemble_block(one(j, 3), {10.0, 0.0, 0.0});
  const double in = 0.5 * std::sqrt(1.1 * 2e-3 * 1.6e-20 * 2.0);
  EXPECT_NEAR(noisy.f[0] - sat.f[0], in, 4e-16 * sat.f[0]);  // cancels the channel current
  EXPECT_EQ(noisy.jm, sat.jm);
  // reversed: the lower end (d) acts as source
  const Result rev = assemble_block(one(el::Njfet{1, 2, 3, 1e-3, -2.0, 0.0, 0.0, 0.0, 0.0}, 3),
                                    {0.0, 0.0, 10.0});
  EXPECT_NEAR(rev.f[2], 1e-3 * 4.0, 1e-15);
}

TEST(OpAmp, StepLimitingCases) {
  // p = 1, m = ground, o = 2; gain/vmax = 1, so the drive is v(1).
  const MnaSystem sys = one(el::OpAmp{1, 0, 2, 10.0, 10.0, 1.0}, 2);
  struct Case {
    double prev, drive, l;
    bool limited;
  };
  for (const Case c : {Case{10.0, -10.0, 0.0, true}, Case{0.0, 6.0, 4.0, true},
                       Case{0.0, 3.0, 3.0, false}, Case{10.0, 100.0, 100.0, false},
                       Case{nan, 50.0, 50.0, false}}) {
    std::vector<double> mem{c.prev};
    const Result r = assemble(sys, {c.drive, 0.0}, &mem);
    EXPECT_EQ(mem[0], c.l) << c.prev << " -> " << c.drive;
    EXPECT_EQ(r.limited, c.limited) << c.prev << " -> " << c.drive;
  }
  EXPECT_GT(std::tanh(6.0) - std::tanh(4.0), 6.5e-4);
  EXPECT_LT(std::tanh(100.0) - std::tanh(19.0), 1e-7);
}

TEST(OpAmp, OutputIsATanhLimitedNortonSource) {
  const MnaSystem sys = one(el::OpAmp{1, 2, 3, 1e4, 12.0, 0.5}, 3);
  const std::vector<double> x{1e-3, 0.0, 2.0};
  const Result r = assemble_block(sys, x);
  const double t = std::tanh(1e-3 * 1e4 / 12.0);
  EXPECT_DOUBLE_EQ(r.f[2], 0.5 * (2.0 - 12.0 * t));
  EXPECT_EQ(r.f[0], 0.0);  // nothing in the input rows
  EXPECT_EQ(r.f[1], 0.0);
  EXPECT_DOUBLE_EQ(r.j(3, 1, 3), -0.5 * (1 - t * t) * 1e4);
}

TEST(OpAmp2, CurrentLimitAndClamp) {
  el::OpAmp2 a{1, 2, 3, 4, 1e-3, 1e-4, 10.0, 0.1, 0.0, 0.1, 0.5};
  // input current 1e-3·1 V beyond ilim: ±ilim, no input derivatives
  const Result lim = assemble_block(one(a, 4), {1.0, 0.0, 2.0, 0.0});
  EXPECT_DOUBLE_EQ(lim.f[2], -1e-4);
  EXPECT_EQ(lim.j(3, 1, 4), 0.0);
  EXPECT_EQ(lim.j(3, 2, 4), 0.0);
  EXPECT_EQ(lim.j(3, 3, 4), 0.0);
  // internal node beyond 1 + vmax: clamp conductance gm
  const Result clamp = assemble_block(one(a, 4), {1e-5, 0.0, 12.0, 0.0});
  EXPECT_DOUBLE_EQ(clamp.j(3, 3, 4), 1e-3);
  EXPECT_DOUBLE_EQ(clamp.f[2], -1e-8 + 1e-3 * (12.0 - 11.0));
  // output follows the clamped node: vc = vmax, no J(o, x)
  EXPECT_EQ(clamp.j(4, 3, 4), 0.0);
  const double tn = std::tanh((0.0 - 10.0) / 0.1);
  EXPECT_DOUBLE_EQ(clamp.f[3], 0.1 * (-10.0 - 0.1 * 0.5 * tn));
}

TEST(NlCap, LinearWithoutSaturationCharge) {
  const el::NlCap c{1, 0, 1e-6, 0.0, 2e-7, 1e-3, 2e4};
  const Result r = assemble_block(one(c, 1), {0.5});
  EXPECT_DOUBLE_EQ(r.f[0], 2e4 * (1e-6 * 0.5 - 2e-7) - 1e-3);
  EXPECT_DOUBLE_EQ(r.jm[0], 2e4 * 1e-6);
}

TEST(Sources, LambdaScalesCurrentSourcesAndLinearSources) {
  MnaSystem sys = MnaSystem::from_elements(
      {el::Isrc{1, 2, 1e-3}, el::Noise{1, 0, 1e-20, 2e-6}, el::Gyr{1, 0, 2, 0, 1e-3}}, 3);
  LinearPart lp;
  lp.nodes = {2, 0};
  lp.matrix = {1e-3, 5.0, 7.0, 9.0};
  lp.sources = {4e-3, 1.0};
  sys.linear_part = lp;
  const Result r = assemble_block(sys, {0.0, 0.0});
  const Result half = [&] {
    Result h{std::vector<double>(4, 0.0), std::vector<double>(2, 0.0)};
    newton_assemble_block(sys, std::vector<double>{0.0, 0.0}, 0.5, h.jm, h.f);
    return h;
  }();
  EXPECT_DOUBLE_EQ(r.f[0], -1e-3 - 2e-6);
  EXPECT_DOUBLE_EQ(r.f[1], 1e-3 + 4e-3);
  EXPECT_DOUBLE_EQ(half.f[0], -0.5e-3 - 2e-6);  // noise is not scaled
  EXPECT_DOUBLE_EQ(half.f[1], 0.5e-3 + 2e-3);
  EXPECT_DOUBLE_EQ(r.j(2, 2, 2), 1e-3);  // linear part, ground column dropped
  EXPECT_DOUBLE_EQ(r.j(1, 2, 2), 1e-3);  // gyrator
  EXPECT_DOUBLE_EQ(r.j(2, 1, 2), -1e-3);
}

TEST(Bypass, ToleranceMakesAndEmptiesTheCache) {
  MnaSystem sys = MnaSystem::from_elements({el::R{1, 0, 1.0}, el::Diode{1, 0, 1e-14, 1.0, {}}}, 2);
  set_bypass_tolerance(sys, 1e-3);
  ASSERT_EQ(sys.bypass_cache.size(), 2u);
  for (const auto& e : sys.bypass_cache) {
    for (double s : e) EXPECT_TRUE(std::isnan(s));
  }
  set_bypass_tolerance(sys, 0.0);
  EXPECT_TRUE(sys.bypass_cache.empty());
  set_bypass_tolerance(sys, 1e-3);
  set_bypass_tolerance(sys, -1.0);
  EXPECT_TRUE(sys.bypass_cache.empty());
  MnaSystem none = MnaSystem::from_elements({}, 2);
  set_bypass_tolerance(none, 1e-3);
  EXPECT_TRUE(none.bypass_cache.empty());
  // a copy carries the cache
  set_bypass_tolerance(sys, 1e-3);
  assemble_block(sys, {0.5});
  const MnaSystem copy = sys;
  EXPECT_EQ(copy.bypass_cache[1][0], 0.5);
}

TEST(Bypass, DiodeReusesItsEvaluationWithinTheTolerance) {
  MnaSystem sys = one(el::Diode{1, 0, 1e-14, 1.0, {}}, 1);
  set_bypass_tolerance(sys, 1e-3);
  const Result first = assemble_block(sys, {0.6});
  EXPECT_EQ(sys.bypass_cache[0][0], 0.6);
  const Result near = assemble_block(sys, {0.6005});  // within: tangent of the stored point
  EXPECT_EQ(near.jm[0], first.jm[0]);
  EXPECT_DOUBLE_EQ(near.f[0], first.f[0] + first.jm[0] * (0.6005 - 0.6));
  EXPECT_EQ(sys.bypass_cache[0][0], 0.6);  // not refreshed
  const Result far = assemble_block(sys, {0.602});  // beyond: evaluated and stored
  EXPECT_DOUBLE_EQ(far.f[0], 1e-14 * (std::exp(0.602 / VT) - 1.0));
  EXPECT_EQ(sys.bypass_cache[0][0], 0.602);
  // a limited evaluation is neither looked up nor stored
  std::vector<double> mem{0.1};
  const Result lim = assemble(sys, {0.9}, &mem);
  EXPECT_TRUE(lim.limited);
  EXPECT_EQ(sys.bypass_cache[0][0], 0.602);
}

TEST(Bypass, PmosReusesItsEvaluationWithinTheTolerance) {
  MnaSystem sys = one(el::Pmos{1, 2, 3, 1e-3, -1.0, 0.02}, 3);
  set_bypass_tolerance(sys, 1e-3);
  const Result first = assemble_block(sys, {1.0, 2.0, 5.0});
  const Result near = assemble_block(sys, {1.0005, 2.0, 4.9995});
  EXPECT_EQ(near.jm, first.jm);
  // I moves by gm·Δvsg + gds·Δvsd: Δvsg = −0.0005 V, Δvsd = −0.001 V
  const double gm = -first.j(3, 2, 3);
  const double gds = -first.j(3, 1, 3);
  EXPECT_NEAR(near.f[2], first.f[2] - 0.0005 * gm - 0.001 * gds, 1e-15);
  const Result far = assemble_block(sys, {1.0, 2.0, 4.99});
  EXPECT_NE(far.jm, first.jm);
}

TEST(MnaDeathTest, BrokenInvariantsStop) {
  const MnaSystem sys = one(el::R{1, 3, 1e-3}, 2);  // node 3 > n
  std::vector<double> jm(4, 0.0), f(2, 0.0);
  const std::vector<double> x{0.0, 0.0};
  EXPECT_DEATH(newton_assemble(sys, x, 1.0, jm, f), "node beyond the unknowns");
  const MnaSystem d = MnaSystem::from_elements({el::R{1, 0, 1.0}, el::Diode{1, 0, 1e-14, 1.0, {}}}, 3);
  std::vector<double> short_mem{nan};
  EXPECT_DEATH(newton_assemble(d, x, short_mem, 1.0, jm, f), "limiting memory");
  std::vector<double> short_jm(3, 0.0);
  EXPECT_DEATH(newton_assemble(d, x, 1.0, short_jm, f), "storage shorter");
}

}  // namespace
