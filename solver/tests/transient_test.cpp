// The transient simulator against closed forms of its backward-Euler steps
// (RC and gyrator RL), an ngspice backward-Euler transient of a diode
// clipper, and its failure, probe and diagnostic paths.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "ngspice_op.hpp"
#include "ngspice_tran.hpp"
#include "rt_blocks_fixtures.hpp"
#include "solver/dc.hpp"
#include "solver/transient.hpp"

namespace {

constexpr double kDt = 1e-5;
// The assembly's 1e-9 S from every node to ground against the fixtures'
// kilohm resistors: a relative error of about 1e-6.
constexpr double kGminTol = 5e-6;

struct Sim {
  solver::Circuit circuit;
  solver::TransientSim sim;
};

// The circuit is kept beside the record that points at it.
std::unique_ptr<Sim> make_sim(const std::string& name, solver::ElabParams params = rt_test::fixture_params(),
                              double dt = kDt) {
  auto s = std::make_unique<Sim>();
  s->circuit = rt_test::load_circuit(name);
  auto sim = solver::dc_operating_point(s->circuit, params, dt);
  if (!sim) {
    ADD_FAILURE() << name << ": " << sim.error();
    return s;
  }
  s->sim = std::move(*sim);
  return s;
}

TEST(Transient, ResistiveCircuitStaysAtTheOperatingPoint) {
  auto s = make_sim("rt_divider");
  const std::vector<double> x0 = s->sim.x;
  ASSERT_TRUE(solver::transient_step_single(s->sim, 0.0));
  ASSERT_EQ(s->sim.x.size(), x0.size());
  for (std::size_t i = 0; i < x0.size(); ++i) EXPECT_NEAR(s->sim.x[i], x0[i], 1e-12);
}

TEST(Transient, RcStepFollowsTheBackwardEulerRecursion) {
  // 1 V behind the 100 Ω source and R1 1 kΩ into C1 100 nF
  auto s = make_sim("rt_rc");
  const double a = kDt / (1100.0 * 100e-9);
  double v = 0.0;
  for (int k = 0; k < 60; ++k) {
    ASSERT_TRUE(solver::transient_step_single(s->sim, 1.0));
    v = (v + a * 1.0) / (1.0 + a);
    EXPECT_NEAR(solver::transient_probe(s->sim, "out"), v, kGminTol) << "step " << k;
  }
  EXPECT_GT(v, 0.9);
}

TEST(Transient, GyratorRlStepFollowsTheBackwardEulerRecursion) {
  // 1 V behind 1.1 kΩ into L1 10 mH; v(out) = L·di/dt = 1 − 1100·i
  auto s = make_sim("tr_rl");
  const double r = 1100.0, l = 10e-3;
  double i = 0.0;
  for (int k = 0; k < 40; ++k) {
    ASSERT_TRUE(solver::transient_step_single(s->sim, 1.0));
    i = (i + kDt / l * 1.0) / (1.0 + kDt * r / l);
    EXPECT_NEAR(solver::transient_probe(s->sim, "out"), 1.0 - r * i, kGminTol) << "step " << k;
  }
}

TEST(Transient, BalancedStepDrivesBothInputs) {
  auto s = make_sim("rt_divider");
  ASSERT_TRUE(solver::transient_step_balanced(s->sim, 2.0));
  // inb: −1 V behind 100 Ω into R9 10 kΩ; in → out: +1 V behind 100 Ω into 1 k + 3 k
  EXPECT_NEAR(solver::transient_probe(s->sim, "inb"), -10000.0 / 10100.0, kGminTol);
  EXPECT_NEAR(solver::transient_probe(s->sim, "out"), 3000.0 / 4100.0, kGminTol);
}

TEST(Transient, InputsActBehindTheirSourceResistance) {
  for (const double ohms : {100.0, 600.0, 0.01}) {
    solver::ElabParams p = rt_test::fixture_params();
    p.input_ohms = ohms;
    auto s = make_sim("rt_divider", p);
    ASSERT_TRUE(solver::transient_step_single(s->sim, 1.0));
    EXPECT_NEAR(solver::transient_probe(s->sim, "out"), 3000.0 / (4000.0 + ohms), kGminTol) << ohms;
  }
}

TEST(Transient, StepThatFailsAtEverySizeReportsAndKeepsTheState) {
  auto s = make_sim("rt_rc");
  ASSERT_TRUE(solver::transient_step_single(s->sim, 0.5));
  const std::vector<double> before = s->sim.x;
  const auto r = solver::transient_step_single(s->sim, std::nan(""));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "transient krok nekonverguje: NR nekonvergovala");
  EXPECT_EQ(s->sim.x, before);
  ASSERT_TRUE(solver::transient_step_single(s->sim, 0.5));
}

TEST(Transient, ProbeByName) {
  auto s = make_sim("rt_divider");
  ASSERT_TRUE(solver::transient_step_single(s->sim, 1.0));
  EXPECT_EQ(solver::transient_probe(s->sim, "GND"), 0.0);
  EXPECT_EQ(solver::transient_probe(s->sim, "no such net"), 0.0);
  const std::size_t out = s->circuit.nodes.at("out");
  EXPECT_EQ(solver::transient_probe(s->sim, "out"), s->sim.x[out - 1]);
}

TEST(Transient, DebugStepReportsOkOrTheWorstNodes) {
  auto s = make_sim("rt_rc");  // three unknowns: in, out, inb
  const std::vector<double> before = s->sim.x;
  EXPECT_EQ(solver::debug_step_report(s->sim, 0.25), "debug_step: OK\n");
  const std::string report = solver::debug_step_report(s->sim, std::nan(""));
  EXPECT_EQ(report.rfind("debug_step: NR nekonvergovala\n", 0), 0u) << report;
  std::size_t lines = 0;
  for (const char c : report) lines += c == '\n';
  EXPECT_EQ(lines, 4u) << report;  // the header and at most three nodes
  // the undriveable input leads with its NaN residual
  EXPECT_NE(report.find("\n  uzol in: f="), std::string::npos) << report;
  EXPECT_EQ(s->sim.x, before);
}

// Backward Euler is first order: the error against ngspice's trapezoidal
// transient (at a quarter of the finest step) falls fourfold with the step.
double clipper_error(double dt, std::size_t samples, const std::vector<double>& reference,
                     std::size_t stride) {
  auto s = make_sim("rt_clipper", rt_test::fixture_params(), dt);
  double worst = 0.0;
  for (std::size_t k = 0; k < samples; ++k) {
    const double t = static_cast<double>(k + 1) * dt;
    if (!solver::transient_step_single(s->sim, 4.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * t)))
      ADD_FAILURE() << "step " << k;
    worst = std::max(worst, std::abs(solver::transient_probe(s->sim, "out") -
                                     reference[(k + 1) * stride - 1]));
  }
  return worst;
}

TEST(TransientNgspice, DiodeClipperConvergesAtFirstOrderToNgspice) {
  if (!ngspice::available()) GTEST_SKIP() << "ngspice not installed";
  constexpr double dt = 1.0 / 48000.0;
  constexpr std::size_t samples = 48;  // one period of 1 kHz
  const solver::Circuit circuit = rt_test::load_circuit("rt_clipper");
  auto reference = ngspice::sine_response(circuit, rt_test::fixture_params(), 4.0, 1000.0,
                                          dt / 16.0, samples * 16, "out");
  ASSERT_TRUE(reference) << reference.error();
  double full = 0.0;
  for (const double v : *reference) full = std::max(full, std::abs(v));
  const double coarse = clipper_error(dt, samples, *reference, 16);
  const double fine = clipper_error(dt / 4.0, samples * 4, *reference, 4);
  EXPECT_GT(full, 0.3);
  EXPECT_LT(coarse, 0.2 * full) << coarse;
  EXPECT_LT(fine, 0.35 * coarse) << fine << " vs " << coarse;
  EXPECT_GT(fine, 0.15 * coarse) << fine << " vs " << coarse;
}

}  // namespace
