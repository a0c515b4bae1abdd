// The assembled Jacobian against central differences of the assembled
// residual, for every element kind at many random operating points; and the
// limited stamps against the tangent of the unlimited model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "solver/element.hpp"
#include "solver/mna.hpp"

namespace {

using namespace solver;

constexpr std::size_t N = 4;  // unknowns of every fixture

// Both buffers are indexed from zero while nodes count from 1: the entry for row r and column c of
// the row-major matrix is jm[r * n + c], and f[r] belongs to node r + 1.
struct Assembled {
  std::vector<double> jm;
  std::vector<double> f;
};

// Uses the newton_assemble overload without a limiting memory, so the result is the plain model at
// x. The buffers start zeroed, and each call gets its own, so evaluations at different points
// cannot mix.
Assembled assemble_at(const MnaSystem& sys, const std::vector<double>& x) {
  Assembled a{std::vector<double>(sys.n * sys.n, 0.0), std::vector<double>(sys.n, 0.0)};
  newton_assemble(sys, x, 1.0, a.jm, a.f);
  return a;
}

// Central differences with a step relative to the voltage; the tolerance
// covers the O(h²) truncation of curvatures up to e^(v/nVt) and the rounding
// of the residuals.
void expect_jacobian_matches(const MnaSystem& sys, const std::vector<double>& x,
                             const std::string& what) {
  const std::size_t n = sys.n;
  const Assembled at = assemble_at(sys, x);
  double scale = 0.0;
  // The largest entry sets an absolute error floor for the whole matrix. An entry that is zero or
  // tiny beside large ones cannot be held to a tolerance relative to itself alone.
  for (double v : at.jm) scale = std::max(scale, std::fabs(v));
  for (std::size_t c = 0; c < n; ++c) {
    // The floor of 1 V keeps the step usable near zero volts: x = 0.2 gives h = 1e-7, x = -10
    // gives h = 1e-6.
    const double h = 1e-7 * std::max(1.0, std::fabs(x[c]));
    std::vector<double> xp = x;
    std::vector<double> xm = x;
    xp[c] += h;
    xm[c] -= h;
    // Moving one unknown changes a whole column, so two assemblies per unknown are enough to check
    // all n rows of column c.
    const Assembled fp = assemble_at(sys, xp);
    const Assembled fm = assemble_at(sys, xm);
    for (std::size_t r = 0; r < n; ++r) {
      const double fd = (fp.f[r] - fm.f[r]) / (2.0 * h);
      const double j = at.jm[r * n + c];
      // truncation, and the rounding of the residuals themselves over 2h
      const double rounding = 1e-15 * std::max(std::fabs(fp.f[r]), std::fabs(fm.f[r])) / h;
      // With j = 0 and scale = 1e-2 the allowance is 1e-9 plus the rounding term. The last
      // constant keeps the tolerance above zero when the matrix and the residuals all vanish.
      const double tol = 1e-5 * std::fabs(j) + 1e-7 * scale + rounding + 1e-15;
      // A failed ASSERT leaves only this helper, not the test that called it, so a caller that
      // loops has to look at HasFatalFailure itself.
      ASSERT_NEAR(j, fd, tol) << what << " J(" << r + 1 << ", " << c + 1 << ")";
    }
  }
}

// The count passed on includes ground, node 0, which has no row or column; that leaves the N
// unknowns the voltage vectors are sized for.
MnaSystem system_of(std::vector<Element> elements) {
  return MnaSystem::from_elements(std::move(elements), N + 1);
}

// Every draw advances one shared generator, so adding, removing or reordering draws changes all
// fixtures that follow it under the same seed.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : gen_(seed) {}
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }
  // A node 0..N; ground now and then so that ground skipping is exercised.
  NodeId node() { return std::uniform_int_distribution<NodeId>(0, N)(gen_); }
  // Distinct non-ground nodes for a device's terminals, with one tied to ground sometimes.
  std::vector<NodeId> nodes(std::size_t k) {
    // The list spells out nodes 1 to N, so it has to follow a change of N; with a smaller N it
    // would hand out nodes the system does not have. Shuffling and then truncating gives k
    // distinct nodes, for k from 1 to 4.
    std::vector<NodeId> all{1, 2, 3, 4};
    std::shuffle(all.begin(), all.end(), gen_);
    all.resize(k);
    // At most one terminal becomes ground, so no two terminals ever share a node. k must not be 0,
    // because k - 1 is unsigned and would wrap.
    if (uniform(0.0, 1.0) < 0.3) all[std::uniform_int_distribution<std::size_t>(0, k - 1)(gen_)] = 0;
    return all;
  }
  bool coin() { return uniform(0.0, 1.0) < 0.5; }
  // Fills all N unknowns, whether or not the element touches them; v[i] is the voltage of node i +
  // 1.
  std::vector<double> voltages(double lo, double hi) {
    std::vector<double> x(N);
    for (double& v : x) v = uniform(lo, hi);
    return x;
  }

 private:
  std::mt19937_64 gen_;
};

// One random element of a kind and a random operating point that keeps it in
// a region where its model is smooth (kinks have measure zero but a
// difference step can straddle one).
struct Fixture {
  Element element;
  std::vector<double> x;
};

using Maker = std::function<Fixture(Rng&)>;

// The two flags describe the system rather than the element: the test copies them into the
// MnaSystem before assembling.
struct KindCase {
  const char* name;
  Maker make;
  bool fast_exp = false;
  bool symmetric = false;
};

// The makers draw inside braces, where C++ evaluates left to right, so parameters are drawn in the
// written order and the voltages last. Parentheses would leave that order open.
std::vector<KindCase> kind_cases() {
  return {
      {"R", [](Rng& r) {
         auto n = r.nodes(2);
         return Fixture{el::R{n[0], n[1], r.uniform(1e-6, 1e-2)}, r.voltages(-10, 10)};
       }},
      {"Diode", [](Rng& r) {
         auto n = r.nodes(2);
         return Fixture{el::Diode{n[0], n[1], r.uniform(1e-15, 1e-12), r.uniform(1.0, 2.0), {}},
                        r.voltages(-0.5, 0.5)};
       }},
      {"Diode beyond the exponential knee", [](Rng& r) {
         auto n = r.nodes(2);
         // Two free terminals can lie up to 3 V apart here, against 1 V in the plain diode case.
         return Fixture{el::Diode{n[0], n[1], 1e-14, 1.0, {}}, r.voltages(-1.5, 1.5)};
       }},
      {"Zener", [](Rng& r) {
         auto n = r.nodes(2);
         // The reverse voltage reaches 3.9 V at most while the last parameter starts at 2 V, so
         // the draws fall on both sides of it.
         return Fixture{el::Diode{n[0], n[1], r.uniform(1e-15, 1e-12), r.uniform(1.0, 2.0),
                                  r.uniform(2.0, 6.0)},
                        r.voltages(-3.5, 0.4)};
       }},
      {"DiodeRs", [](Rng& r) {
         auto n = r.nodes(2);
         return Fixture{el::DiodeRs{n[0], n[1], r.uniform(1e-15, 1e-9), r.uniform(1.0, 2.0),
                                    r.uniform(1.0, 1000.0)},
                        r.voltages(-2, 2)};
       }},
      {"DiodeRs from the omega table", [](Rng& r) {
         auto n = r.nodes(2);
         // Same ranges as the case before, but the generator has moved on, so these are new
         // circuits and not the same ones assembled a second way.
         return Fixture{el::DiodeRs{n[0], n[1], r.uniform(1e-15, 1e-9), r.uniform(1.0, 2.0),
                                    r.uniform(1.0, 1000.0)},
                        r.voltages(-2, 2)};
       },
       true},
      {"Bjt", [](Rng& r) {
         auto n = r.nodes(3);
         el::Bjt t{n[0], n[1], n[2], r.uniform(1e-15, 1e-13), r.uniform(1.0, 1.5),
                   r.uniform(50, 300), r.uniform(1, 10), r.coin(), 0.0, 0.0, 0.0, {}};
         // Nodes within ±0.35 V keep any two terminals at most 0.7 V apart, which bounds the
         // junction exponentials.
         return Fixture{t, r.voltages(-0.35, 0.35)};
       }},
      {"Bjt frozen", [](Rng& r) {
         auto n = r.nodes(3);
         el::Bjt t{n[0], n[1], n[2], 1e-14, 1.0, 100, 5, r.coin(), 0.0, 0.0, 0.0, {}};
         // The pair is drawn independently of the node voltages, which can therefore span ±5 V
         // here instead of the ±0.35 V of the case above.
         t.lin = std::pair{r.uniform(0.5, 0.7), r.uniform(-5.0, 0.3)};
         return Fixture{t, r.voltages(-5, 5)};
       }},
      {"Pmos", [](Rng& r) {
         auto n = r.nodes(3);
         return Fixture{el::Pmos{n[0], n[1], n[2], r.uniform(1e-4, 1e-2), r.uniform(-2.0, -0.5),
                                 r.uniform(0.0, 0.05)},
                        r.voltages(-5, 5)};
       }},
      {"Pmos symmetric", [](Rng& r) {
         auto n = r.nodes(3);
         return Fixture{el::Pmos{n[0], n[1], n[2], r.uniform(1e-4, 1e-2), r.uniform(-2.0, -0.5),
                                 r.uniform(0.0, 0.05)},
                        r.voltages(-5, 5)};
       },
       false, true},
      {"Njfet", [](Rng& r) {
         auto n = r.nodes(3);
         return Fixture{el::Njfet{n[0], n[1], n[2], r.uniform(1e-4, 1e-2), r.uniform(-3.0, -0.5),
                                  r.uniform(0.0, 0.05), r.uniform(0.0, 0.1)},
                        r.voltages(-5, 5)};
       }},
      {"Njfet symmetric", [](Rng& r) {
         auto n = r.nodes(3);
         return Fixture{el::Njfet{n[0], n[1], n[2], r.uniform(1e-4, 1e-2), r.uniform(-3.0, -0.5),
                                  r.uniform(0.0, 0.05), r.uniform(0.0, 0.1)},
                        r.voltages(-5, 5)};
       },
       false, true},
      {"OpAmp", [](Rng& r) {
         auto n = r.nodes(3);
         // The tiny input range goes with the high gain: 2 mV between the inputs at gain 1e5 and a
         // 5 V limit is a drive of 40, while a gain of 10 leaves it far below 1.
         return Fixture{el::OpAmp{n[0], n[1], n[2], r.uniform(10, 1e5), r.uniform(5, 15),
                                  r.uniform(1e-3, 1.0)},
                        r.voltages(-1e-3, 1e-3)};
       }},
      {"OpAmp2", [](Rng& r) {
         auto n = r.nodes(4);
         el::OpAmp2 a{n[0], n[1], n[2], n[3], r.uniform(1e-4, 1e-2), r.uniform(1e-5, 1e-3),
                      r.uniform(5, 15), r.uniform(1e-3, 1.0), r.uniform(-1e-3, 1e-3),
                      r.uniform(0.01, 0.5), r.uniform(0.0, 0.95)};
         a.inj = r.uniform(-1e-3, 1e-3);
         return Fixture{a, r.voltages(-20, 20)};
       }},
      {"Isrc", [](Rng& r) {
         auto n = r.nodes(2);
         return Fixture{el::Isrc{n[0], n[1], r.uniform(-1, 1)}, r.voltages(-5, 5)};
       }},
      {"Noise", [](Rng& r) {
         auto n = r.nodes(2);
         return Fixture{el::Noise{n[0], n[1], 1e-20, r.uniform(-1, 1)}, r.voltages(-5, 5)};
       }},
      {"Noise1f", [](Rng& r) {
         auto n = r.nodes(2);
         el::Noise1f s{n[0], n[1], 1e-12};
         s.x = r.uniform(-1, 1);
         return Fixture{s, r.voltages(-5, 5)};
       }},
      {"Gyr", [](Rng& r) {
         auto n = r.nodes(4);
         return Fixture{el::Gyr{n[0], n[1], n[2], n[3], r.uniform(1e-5, 1e-2)}, r.voltages(-5, 5)};
       }},
      {"NlCap", [](Rng& r) {
         auto n = r.nodes(2);
         const double c0 = r.uniform(1e-9, 1e-6);
         // About half the draws leave q_sat at exactly zero, so both the zero and the positive
         // setting are assembled.
         const double q_sat = r.coin() ? r.uniform(1e-9, 1e-6) : 0.0;
         return Fixture{el::NlCap{n[0], n[1], c0, q_sat, r.uniform(-1e-6, 1e-6),
                                  r.uniform(-1e-3, 1e-3), r.uniform(1e3, 1e5)},
                        r.voltages(-3, 3)};
       }},
  };
}

TEST(MnaJacobian, MatchesFiniteDifferencesForEveryKind) {
  Rng rng(20240611);
  for (const KindCase& kc : kind_cases()) {
    for (int trial = 0; trial < 300; ++trial) {
      Fixture fx = kc.make(rng);
      // The fixed resistor shares nodes 1 and 2 with many of the random elements, so contributions
      // of two elements have to add up in the same entries.
      MnaSystem sys = system_of({fx.element, el::R{1, 2, 1e-3}});
      sys.fast_exp = kc.fast_exp;
      sys.pmos_symmetric = kc.symmetric;
      sys.jfet_symmetric = kc.symmetric;
      // The message carries the kind, the trial and the formatted element, since the random draw
      // is otherwise hard to recover from a failure.
      expect_jacobian_matches(sys, fx.x, std::string(kc.name) + " trial " + std::to_string(trial) +
                                             ": " + fmt_element(fx.element));
      if (HasFatalFailure()) return;
    }
  }
}

TEST(MnaJacobian, LinearPartMatchesFiniteDifferences) {
  Rng rng(5);
  for (int trial = 0; trial < 50; ++trial) {
    MnaSystem sys = system_of({});
    LinearPart lp;
    // The third terminal is ground, so its row, its column and its 5.0 source have no unknown to
    // land on. The order also skips node 2, so positions in the 4 by 4 matrix differ from node
    // numbers.
    lp.nodes = {1, 3, 0, 4};
    for (int i = 0; i < 16; ++i) lp.matrix.push_back(rng.uniform(-1, 1));
    lp.sources = {rng.uniform(-1, 1), rng.uniform(-1, 1), 5.0, rng.uniform(-1, 1)};
    sys.linear_part = lp;
    expect_jacobian_matches(sys, rng.voltages(-5, 5), "linear part");
  }
}

// A limited stamp is the tangent of the unlimited model at the limited
// point: residual F_lim(x) = F(x_l) + J(x_l)·(x − x_l) and J_lim = J(x_l),
// with x_l the operating point moved so that the controlling value is l.
void expect_tangent_at_limited_point(const MnaSystem& sys, const std::vector<double>& x,
                                     std::vector<double> mem, NodeId moved,
                                     const std::function<double(double)>& node_value_for,
                                     const char* what) {
  // mem is taken by value because the limiting overload updates it: the caller's copy keeps the
  // previous value, and mem[0] here holds the value the stamp was taken at. The device under test
  // must be element 0.
  const std::size_t n = sys.n;
  std::vector<double> jm(n * n, 0.0);
  std::vector<double> f(n, 0.0);
  newton_assemble(sys, x, mem, 1.0, jm, f);
  std::vector<double> xl = x;
  // If nothing was limited, mem[0] is the present controlling value and xl equals x up to
  // rounding, so the check reduces to both overloads agreeing.
  xl[moved - 1] = node_value_for(mem[0]);
  const Assembled ref = assemble_at(sys, xl);
  for (std::size_t r = 0; r < n; ++r) {
    double lin = ref.f[r];
    // Only the moved node contributes, as x and xl agree elsewhere. A diode at 2 V limited to 0.8
    // V gets F(0.8) plus 1.2 times the moved column.
    for (std::size_t c = 0; c < n; ++c) lin += ref.jm[r * n + c] * (x[c] - xl[c]);
    ASSERT_NEAR(f[r], lin, 1e-9 * std::fabs(lin) + 1e-15) << what << " F(" << r + 1 << ")";
    for (std::size_t c = 0; c < n; ++c) {
      // No differencing is involved here, as both matrices come from the model's own derivatives,
      // so the tolerance can be far tighter than in the finite-difference check.
      ASSERT_NEAR(jm[r * n + c], ref.jm[r * n + c], 1e-12 * std::fabs(ref.jm[r * n + c]) + 1e-18)
          << what;
    }
  }
}

TEST(MnaJacobian, LimitedDiodeIsTheTangentAtTheLimitedVoltage) {
  Rng rng(9);
  int limited_count = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const bool zener = rng.coin();
    std::optional<double> vz;
    if (zener) vz = 5.0;
    // anode 1, cathode ground, so moving node 1 sets the junction voltage
    MnaSystem sys = system_of({el::Diode{1, 0, 1e-14, rng.uniform(1.0, 2.0), vz}, el::R{1, 2, 1e-3}});
    std::vector<double> x = rng.voltages(-1, 1);
    x[0] = rng.uniform(0.5, 3.0);
    // One slot per element. The resistor's slot stays NaN, which would spread into the results if
    // its stamp computed with it.
    std::vector<double> mem(sys.elements.size(), std::numeric_limits<double>::quiet_NaN());
    // The remembered voltage lies mostly below the new one of 0.5 to 3 V, giving the large upward
    // steps that trigger limiting.
    mem[0] = rng.uniform(-0.5, 0.8);
    // The counting call overwrites its memory, so it works on a copy and the tangent check below
    // starts from the same previous value.
    std::vector<double> probe = mem;
    std::vector<double> jm(N * N, 0.0), f(N, 0.0);
    if (newton_assemble(sys, x, probe, 1.0, jm, f)) ++limited_count;
    expect_tangent_at_limited_point(sys, x, mem, 1, [](double l) { return l; }, "diode");
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(limited_count, 100);  // the fixture really exercises limiting
}

TEST(MnaJacobian, LimitedOpAmpIsTheTangentAtTheLimitedDrive) {
  Rng rng(10);
  int limited_count = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const double gain = 1000.0;
    const double vmax = 10.0;
    // inputs p = 1, m = ground: the drive is v(1)·gain/vmax
    MnaSystem sys = system_of({el::OpAmp{1, 0, 3, gain, vmax, 0.1}, el::R{1, 2, 1e-3}});
    std::vector<double> x = rng.voltages(-12, 12);
    // With gain 1000 and a 10 V limit, ±0.1 V at the input is a drive of ±10, compared with a
    // remembered drive within ±8.
    x[0] = rng.uniform(-0.1, 0.1);
    std::vector<double> mem(sys.elements.size(), std::numeric_limits<double>::quiet_NaN());
    mem[0] = rng.uniform(-8, 8);
    std::vector<double> probe = mem;
    std::vector<double> jm(N * N, 0.0), f(N, 0.0);
    if (newton_assemble(sys, x, probe, 1.0, jm, f)) ++limited_count;
    // The memory holds a drive, not a voltage, so it is converted back: a limited drive of 8 puts
    // node 1 at 8 · 10 / 1000 = 0.08 V.
    expect_tangent_at_limited_point(
        sys, x, mem, 1, [&](double l) { return l * vmax / gain; }, "op-amp");
    if (HasFatalFailure()) return;
  }
  // Without a minimum count the loop could pass on unlimited steps alone, where the tangent check
  // proves little.
  EXPECT_GT(limited_count, 50);
}

}  // namespace
