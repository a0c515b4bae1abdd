// Single-device DC curves against ngspice at matching parameters.
//
// Where the models differ on purpose, nothing is compared:
// - junction exponentials above 40·n·Vt, where ours continues linearly so
//   that early Newton iterates cannot overflow;
// - junctions reverse-biased beyond 3·n·Vt, where ngspice replaces
//   is·(e^(v/nVt) − 1) by a cubic tail −is·(1 + (3nVt/(e·v))³) (a 1e-4·is
//   difference in the diode; in the transistors the collector and base
//   currents dwarf it);
// - MOS and JFET channels near and below threshold: our overdrive is a
//   softplus of width 2.5·Vt (Pmos) or ns ≥ 1 mV (Njfet) with a smooth
//   subthreshold tail; we compare only at overdrives of 15 widths or more,
//   where it equals ngspice's hard-threshold overdrive to about 1e-7.
// ngspice's junction gmin is set to 1e-20 S and the gate and bulk junctions
// of the field-effect transistors get IS = 1e-30 A, so that neither adds a
// visible current; the temperature is set so that its kT/q is our 0.02585 V.
// ngspice missing is a failure, not a skip: scripts/setup.sh installs it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "ngspice_harness.hpp"
#include "solver/element.hpp"
#include "solver/mna.hpp"

namespace {

using namespace solver;

constexpr double VT = 0.02585;

// Currents leaving each node through the element at node voltages x.
std::vector<double> device_currents(const Element& e, const std::vector<double>& x,
                                    bool fast_exp = false) {
  MnaSystem sys = MnaSystem::from_elements({e}, x.size() + 1);
  sys.fast_exp = fast_exp;
  std::vector<double> jm(x.size() * x.size(), 0.0);
  std::vector<double> f(x.size(), 0.0);
  newton_assemble_block(sys, x, 1.0, jm, f);
  return f;
}

ngspice::Sweep run(const std::string& circuit, const std::string& dc,
                   const std::vector<std::string>& vectors) {
  auto r = ngspice::dc_sweep(circuit, dc, vectors);
  if (!r) {
    ADD_FAILURE() << r.error();
    return {};
  }
  return *std::move(r);
}

// ngspice's i(V) is the current into the source's + node from the circuit:
// the element's current leaving that node is −i(V).
void expect_current(double ours, double spice_source_current, double rel, const std::string& what) {
  const double want = -spice_source_current;
  EXPECT_NEAR(ours, want, rel * std::fabs(want) + 1e-17) << what;
}

struct DiodeParams {
  double is, n;
};

TEST(NgspiceDiode, CurrentVoltageCurves) {
  for (const DiodeParams p : {DiodeParams{1e-14, 1.0}, DiodeParams{2.5e-9, 1.9}}) {
    const double lo = -3.0 * p.n * VT;
    const double hi = 39.0 * p.n * VT;
    const auto sweep = run(base::format("V1 1 0 0\nD1 1 0 dm\n.model dm D(IS={} N={})\n", p.is, p.n),
                           base::format("V1 {} {} {}", lo, hi, (hi - lo) / 200), {"v(1)", "i(V1)"});
    ASSERT_GT(sweep.rows.size(), 150u);
    const Element d = el::Diode{1, 0, p.is, p.n, {}};
    for (const auto& row : sweep.rows) {
      expect_current(device_currents(d, {row[0]})[0], row[1], 1e-9,
                     base::format("diode is={} n={} at {} V", p.is, p.n, row[0]));
    }
  }
}

TEST(NgspiceDiode, WithSeriesResistance) {
  const double is = 1e-12, n = 1.5, rs = 10.0;
  const double lo = -3.0 * n * VT;
  const auto sweep = run(base::format("V1 1 0 0\nD1 1 0 dm\n.model dm D(IS={} N={} RS={})\n", is, n, rs),
                         base::format("V1 {} 3 0.01", lo), {"v(1)", "i(V1)"});
  ASSERT_GT(sweep.rows.size(), 250u);
  const Element d = el::DiodeRs{1, 0, is, n, rs};
  for (const auto& row : sweep.rows) {
    // ngspice solves the internal node to its tolerances; the omega table
    // interpolates to a few 1e-9.
    expect_current(device_currents(d, {row[0]})[0], row[1], 1e-8,
                   base::format("diode with rs at {} V", row[0]));
    expect_current(device_currents(d, {row[0]}, true)[0], row[1], 2e-8,
                   base::format("diode with rs, omega table, at {} V", row[0]));
  }
}

TEST(NgspiceBjt, EbersMollCurves) {
  // Collector 1, base 2, emitter ground; NR = NF because our model has one
  // emission coefficient for both junctions.
  const double is = 1e-14, bf = 120.0, br = 3.0, nf = 1.1;
  for (const bool npn : {true, false}) {
    const double p = npn ? 1.0 : -1.0;
    for (const double vce : {5.0, 0.3, 0.05}) {
      const std::string circuit = base::format(
          "VC 1 0 {}\nVB 2 0 0\nQ1 1 2 0 qm\n.model qm {}(IS={} BF={} BR={} NF={} NR={})\n", p * vce,
          npn ? "NPN" : "PNP", is, bf, br, nf, nf);
      const auto sweep = run(circuit, base::format("VB {} {} {}", p * 0.3, p * 0.9, p * 0.005),
                             {"v(1)", "v(2)", "i(VC)", "i(VB)"});
      ASSERT_GT(sweep.rows.size(), 100u);
      const Element q = el::Bjt{1, 2, 0, is, nf, bf, br, npn, 0.0, 0.0, 0.0, {}};
      for (const auto& row : sweep.rows) {
        const auto f = device_currents(q, {row[0], row[1]});
        const std::string at = base::format("{} vce={} vbe={}", npn ? "npn" : "pnp", row[0], row[1]);
        expect_current(f[0], row[2], 1e-11, "collector " + at);  // same equations: rounding
        expect_current(f[1], row[3], 1e-11, "base " + at);
      }
    }
  }
}

TEST(NgspiceJfet, Level1Curves) {
  // Drain 1, gate 2, source ground.
  const double beta = 1.5e-3, vp = -2.0, lambda = 0.02;
  const std::string model =
      base::format("J1 1 2 0 jm\n.model jm NJF(VTO={} BETA={} LAMBDA={} IS=1e-30)\n", vp, beta, lambda);
  const Element j = el::Njfet{1, 2, 0, beta, vp, lambda, 0.0, 0.0, 0.0};
  struct Bias {
    double vg, vd_lo, vd_hi;
  };
  // Forward (linear into saturation) and reversed drain, overdrive ≥ 0.5 V;
  // the gate junctions stay below 0.3 V forward.
  for (const Bias b : {Bias{-1.5, 0.0, 10.0}, Bias{-1.0, 0.0, 10.0}, Bias{0.0, 0.0, 10.0},
                       Bias{-1.0, -1.2, 0.0}}) {
    const auto sweep = run(base::format("VD 1 0 0\nVG 2 0 {}\n", b.vg) + model,
                           base::format("VD {} {} 0.02", b.vd_lo, b.vd_hi),
                           {"v(1)", "v(2)", "i(VD)"});
    ASSERT_GT(sweep.rows.size(), 50u);
    for (const auto& row : sweep.rows) {
      expect_current(device_currents(j, {row[0], row[1]})[0], row[2], 1e-8,
                     base::format("jfet vg={} vd={}", row[1], row[0]));
    }
  }
}

TEST(NgspicePmos, Level1Curves) {
  // Drain 1, gate 2, source and bulk 3 at 5 V; W = L.
  const double kp = 2e-3, vt = -1.0, lambda = 0.02;
  const std::string model = base::format(
      "VS 3 0 5\nM1 1 2 3 3 pm W=10u L=10u\n.model pm PMOS(LEVEL=1 VTO={} KP={} LAMBDA={} IS=1e-30)\n",
      vt, kp, lambda);
  const Element m = el::Pmos{1, 2, 3, kp, vt, lambda};
  struct Bias {
    double vg, vd_lo, vd_hi;
  };
  // vsg 2 … 5 V (overdrive ≥ 1 V), drain below the source; and a drain above
  // the source, where it takes the source's role.
  for (const Bias b : {Bias{3.0, 0.0, 5.0}, Bias{2.0, 0.0, 5.0}, Bias{0.0, 0.0, 5.0},
                       Bias{2.0, 5.0, 5.4}}) {
    const auto sweep = run(base::format("VD 1 0 0\nVG 2 0 {}\n", b.vg) + model,
                           base::format("VD {} {} 0.02", b.vd_lo, b.vd_hi),
                           {"v(1)", "v(2)", "v(3)", "i(VD)"});
    ASSERT_GT(sweep.rows.size(), 15u);
    for (const auto& row : sweep.rows) {
      expect_current(device_currents(m, {row[0], row[1], row[2]})[0], row[3], 1e-7,
                     base::format("pmos vg={} vd={}", row[1], row[0]));
    }
  }
}

}  // namespace
