// DC operating point of fixture circuits against ngspice's ".op" on the SPICE
// export of the same elements, and against closed forms where there are
// some; the continuations' failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ngspice_op.hpp"
#include "solver/circuit.hpp"
#include "solver/dense_solve.hpp"
#include "solver/dc.hpp"
#include "solver/elab_params.hpp"
#include "solver/element.hpp"
#include "solver/newton.hpp"

namespace {

using namespace solver;

const double nan = std::numeric_limits<double>::quiet_NaN();

Circuit fixture(const std::string& name) {
  auto c = circuit_from_file(std::string(ZEL_TEST_DATA) + "/" + name);
  EXPECT_TRUE(c.has_value()) << name << ": " << (c ? "" : c.error());
  return c ? std::move(*c) : Circuit{};
}

// Rails at ±15 V, inputs on the fixtures' /in_a and /in_b nets.
ElabParams fixture_params() {
  ElabParams p;
  p.input_net_a = "in_a";
  p.input_net_b = "in_b";
  p.rails = {{"VCC", 15.0}, {"VEE", -15.0}};
  return p;
}

double voltage(const Circuit& c, const DcSolution& x, const std::string& net) {
  const auto it = c.nodes.find(net);
  EXPECT_NE(it, c.nodes.end()) << net;
  return it == c.nodes.end() || it->second == 0 ? 0.0 : x[it->second - 1];
}

struct DcCase {
  const char* file;
  void (*tweak)(ElabParams&);
  const char* watch;  // a node whose voltage must be well away from 0
};

const DcCase kCases[] = {
    {"dc_divider.net", [](ElabParams& p) { p.pots["RV1"] = 0.3; }, "wiper"},
    {"dc_diode.net", [](ElabParams&) {}, "anode"},
    {"dc_bjt.net", [](ElabParams&) {}, "collector"},
    {"dc_jfet.net", [](ElabParams&) {}, "source"},
    {"dc_opamp.net", [](ElabParams& p) { p.two_stage_opamps = true; }, "out_b"},
    {"dc_opamp.net", [](ElabParams&) {}, "out_a"},  // single-stage model
};

TEST(DcOperatingPoint, FixturesAgreeWithNgspice) {
  if (!ngspice::available()) GTEST_SKIP() << "ngspice not installed";
  for (const DcCase& c : kCases) {
    SCOPED_TRACE(c.file);
    const Circuit circuit = fixture(c.file);
    ElabParams params = fixture_params();
    c.tweak(params);
    const auto sim = dc_operating_point(circuit, params, 1.0 / 48000.0);
    ASSERT_TRUE(sim.has_value()) << sim.error();
    EXPECT_EQ(sim->x.size(), circuit.node_count - 1);
    EXPECT_EQ(sim->cap_currents.size(), sim->capacitors.size());
    EXPECT_EQ(sim->circuit, &circuit);
    EXPECT_EQ(sim->input_a, circuit.nodes.at("in_a"));
    EXPECT_GT(std::abs(voltage(circuit, sim->x, c.watch)), 0.1);

    const auto reference = ngspice::operating_point(sim->elements, sim->capacitors, circuit.node_count);
    ASSERT_TRUE(reference.has_value()) << reference.error();
    // Both solve the same equations to far tighter tolerances (they agree to
    // about 1e-9 V); 1e-6 V leaves room for other ngspice versions' kT/q.
    for (std::size_t k = 0; k < sim->x.size(); ++k)
      EXPECT_NEAR(sim->x[k], (*reference)[k], 1e-6) << "node " << k + 1;
  }
}

// Wright omega by Newton on w + ln w = X in long double: the test's own.
double omega(double big_x) {
  long double w = big_x > 1 ? big_x - std::log(static_cast<long double>(big_x)) : std::exp(big_x);
  for (int i = 0; i < 100; ++i) w -= (w + std::log(w) - big_x) / (1 + 1 / w);
  return static_cast<double>(w);
}

TEST(DcOperatingPoint, SeriesResistorDiodeMatchesTheClosedForm) {
  const Circuit circuit = fixture("dc_diode.net");
  const auto sim = dc_operating_point(circuit, fixture_params(), 1e-5);
  ASSERT_TRUE(sim.has_value()) << sim.error();
  const el::Diode* d = nullptr;
  for (const Element& e : sim->elements)
    if (e.kind() == ElementKind::Diode) d = &e.as<el::Diode>();
  ASSERT_NE(d, nullptr);
  // i = is·(e^{(V − i·R)/nVt} − 1) with R = 1 kΩ plus the rail's 0.1 Ω:
  // i = (nVt/R)·ω(ln(is·R/nVt) + (V + is·R)/nVt) − is.
  const double nvt = 0.02585 * d->n, r = 1000.0 + 0.1, v = 15.0;
  const double i = nvt / r * omega(std::log(d->is_ * r / nvt) + (v + d->is_ * r) / nvt) - d->is_;
  // gmin (1e-9 S on every node) moves the anode by a few nanovolts
  EXPECT_NEAR(voltage(circuit, sim->x, "anode"), v - i * r, 1e-8);
  EXPECT_NEAR(voltage(circuit, sim->x, "VCC"), v - i * 0.1, 1e-8);
}

TEST(DcOperatingPoint, DividerMatchesTheClosedForm) {
  const Circuit circuit = fixture("dc_divider.net");
  ElabParams params = fixture_params();
  params.pots["RV1"] = 0.3;
  const auto sim = dc_operating_point(circuit, params, 1e-5);
  ASSERT_TRUE(sim.has_value()) << sim.error();
  // Nodal equations written from the schematic: the rail as 150 A into 10 S,
  // R1 10 kΩ, the track split 3 kΩ / 7 kΩ at 0.3, R2 47 kΩ, R3 and R4 100 kΩ
  // to the inputs' 100 Ω, and the assembly's 1e-9 S on every node.
  enum { vcc, in_a, in_b, top, wiper, n };
  std::vector<double> g(n * n, 0.0), i(n, 0.0);
  auto resistor = [&](int a, int b, double ohms) {
    g[n * a + a] += 1 / ohms;
    if (b < 0) return;
    g[n * b + b] += 1 / ohms;
    g[n * a + b] -= 1 / ohms;
    g[n * b + a] -= 1 / ohms;
  };
  resistor(vcc, -1, 0.1);
  resistor(vcc, top, 10e3);
  resistor(top, wiper, 3e3);
  resistor(wiper, -1, 7e3);
  resistor(wiper, -1, 47e3);
  resistor(top, in_a, 100e3);
  resistor(wiper, in_b, 100e3);
  resistor(in_a, -1, 100.0);
  resistor(in_b, -1, 100.0);
  for (int k = 0; k < n; ++k) g[n * k + k] += 1e-9;
  i[vcc] = 150.0;
  ASSERT_FALSE(dense_solve(g, i, n).has_value());
  for (auto [net, k] : {std::pair{"VCC", vcc}, {"in_a", in_a}, {"in_b", in_b}, {"top", top}, {"wiper", wiper}})
    EXPECT_NEAR(voltage(circuit, sim->x, net), i[k], 1e-9) << net;
}

TEST(DcOperatingPoint, ResistorsAloneGiveTheSameXAtEveryGain) {
  const Circuit circuit = fixture("dc_divider.net");
  ElabParams params = fixture_params();
  const auto at_set = dc_operating_point(circuit, params, 1e-5);
  params.opamp_gain = 5;  // gains 3 and 5 only
  const auto low = dc_operating_point(circuit, params, 1e-5);
  ASSERT_TRUE(at_set && low);
  for (std::size_t k = 0; k < low->x.size(); ++k) EXPECT_NEAR(low->x[k], at_set->x[k], 1e-12);
}

TEST(DcOperatingPoint, FailedSetGainKeepsTheHighestConvergedStep) {
  // A NaN set gain poisons only the last step (the ladder runs in full).
  const Circuit circuit = fixture("dc_opamp.net");
  ElabParams params = fixture_params();
  params.two_stage_opamps = true;
  params.opamp_gain = 20000;
  const auto at_20000 = dc_operating_point(circuit, params, 1e-5);
  ASSERT_TRUE(at_20000.has_value()) << at_20000.error();
  params.opamp_gain = nan;
  setenv("ZEL_VERBOSE", "1", 1);
  testing::internal::CaptureStderr();
  const auto best_effort = dc_operating_point(circuit, params, 1e-5);
  const std::string log = testing::internal::GetCapturedStderr();
  unsetenv("ZEL_VERBOSE");
  ASSERT_TRUE(best_effort.has_value()) << best_effort.error();
  for (std::size_t k = 0; k < best_effort->x.size(); ++k)
    EXPECT_NEAR(best_effort->x[k], at_20000->x[k], 1e-9);
  EXPECT_NE(log.find("dc_operating_point: using the solution at gain 20000 instead of NaN"),
            std::string::npos)
      << log;
}

TEST(DcOperatingPoint, Failures) {
  const Circuit circuit = fixture("dc_divider.net");
  ElabParams params = fixture_params();
  params.input_net_a = "nowhere";
  auto r = dc_operating_point(circuit, params, 1e-5);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "model: vstup 1");
  params = fixture_params();
  params.input_net_b = "nowhere";
  r = dc_operating_point(circuit, params, 1e-5);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "model: vstup 2");
  // a NaN rail: no gain step converges
  params = fixture_params();
  params.rails = {{"VCC", nan}};
  r = dc_operating_point(circuit, params, 1e-5);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "DC štart transientu nekonvergoval");
  const auto by_gain = dc_by_gain_stepping(circuit, params, std::nullopt);
  ASSERT_FALSE(by_gain.has_value());
  EXPECT_EQ(by_gain.error(), "gain 45000: source stepping zlyhal pri λ=0");
}

TEST(DcByGainStepping, AStartVectorIsNoSolutionWhenNoStepConverges) {
  // An unreadable value fails the elaboration at every gain: whatever start
  // is given (of the right length or not), the result is the last error.
  Circuit circuit = fixture("dc_divider.net");
  for (Component& c : circuit.components)
    if (c.ref == "R1") c.value = "xyz";
  const std::vector<std::vector<double>> starts = {std::vector<double>(circuit.unknowns(), 1.0), {}};
  for (const std::vector<double>& x0 : starts) {
    SCOPED_TRACE(x0.size());
    const auto r = dc_by_gain_stepping(circuit, fixture_params(), x0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "gain 45000: R1: hodnota 'xyz'");
  }
}

TEST(SourceStepping, ErrorsOfTheNewtonSolvesAndOfTheStepping) {
  // every stepped solve fails: the step halves from 0.1 below 1e-4
  const MnaSystem stuck =
      MnaSystem::from_elements({el::Isrc{1, 0, nan}, el::R{1, 0, 1e-3}}, 2);
  auto r = source_stepping(stuck, std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "source stepping zlyhal pri λ=0");
  // a singular matrix ends it at once
  const MnaSystem singular = MnaSystem::from_elements({el::R{1, 0, -1e-9}}, 2);
  r = source_stepping(singular, std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "singulárna matica v stĺpci 0");
  // converging directly from a given start
  const MnaSystem linear = MnaSystem::from_elements({el::Isrc{1, 0, 1e-3}, el::R{1, 0, 1e-3}}, 2);
  const std::vector<double> x0 = {0.5};
  r = source_stepping(linear, x0);
  ASSERT_TRUE(r.has_value());
  EXPECT_NEAR((*r)[0], 1.0, 1e-5);
}

TEST(SourceStepping, RampsTheSourcesWhenTheDirectSolveFails) {
  // 30 A into 1 Ω from 0 V: the direct attempt's 1 V steps stall its damping
  // at 0.05 after ten iterations, and the last 20 V then shrink by 0.95 per
  // iteration, too slowly for 300. From the zero state every ramp step is
  // within a few volts and converges undamped, so λ runs the whole schedule.
  // The diagnostics show each solve's end point (λ · 30 V).
  const MnaSystem sys = MnaSystem::from_elements({el::Isrc{1, 0, 30.0}, el::R{1, 0, 1.0}}, 2);
  setenv("ZEL_VERBOSE", "", 1);
  setenv("NR_NODES", "1", 1);
  testing::internal::CaptureStderr();
  const auto r = source_stepping(sys, std::nullopt);
  const std::string log = testing::internal::GetCapturedStderr();
  unsetenv("NR_NODES");
  unsetenv("ZEL_VERBOSE");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_NEAR((*r)[0], 30.0, 1e-7);

  // the last iteration line of every solve after the direct attempt
  std::vector<std::string> ends;
  std::string last;
  int solves = 0;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t eol = log.find('\n', at);
    const std::string line = log.substr(at, eol - at);
    at = eol == std::string::npos ? log.size() : eol + 1;
    if (line.rfind(" [0:", 0) == 0 && solves++ > 1) ends.push_back(last);
    if (line.rfind(" [", 0) == 0) last = line.substr(line.find(" n1="));
  }
  ends.push_back(last);
  EXPECT_EQ(solves, 7) << log;  // the direct attempt and λ = 0.1, 0.25, 0.475, 0.725, 0.975, 1
  EXPECT_EQ(ends, (std::vector<std::string>{" n1=+3.000]", " n1=+7.500]", " n1=+14.250]",
                                            " n1=+21.750]", " n1=+29.250]", " n1=+30.000]"}))
      << log;
}

TEST(SourceStepping, HardDrivenDiodeString) {
  // A diode string driven hard from a current source: the direct attempt
  // climbs the exponential from 0 V within its 300 iterations.
  const MnaSystem sys = MnaSystem::from_elements(
      {el::Isrc{1, 0, 10.0}, el::Diode{1, 2, 1e-16, 1.0, std::nullopt},
       el::Diode{2, 0, 1e-16, 1.0, std::nullopt}, el::R{1, 0, 1e-6}},
      3);
  const auto r = source_stepping(sys, std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error();
  // both junctions carry 10 A (less the 1 µS and gmin): v = nVt·ln(i/is + 1)
  const double vj = 0.02585 * std::log(10.0 / 1e-16 + 1.0);
  EXPECT_NEAR((*r)[0], 2 * vj, 1e-4);
}

TEST(DcNodeVoltages, MapHasEveryNodeNameWithGroundAtZero) {
  const Circuit circuit = fixture("dc_opamp.net");
  ElabParams params = fixture_params();
  params.two_stage_opamps = true;
  const auto r = dc_node_voltages(circuit, params, std::nullopt);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->by_name.size(), circuit.nodes.size());
  EXPECT_EQ(r->by_name.at("GND"), 0.0);
  EXPECT_TRUE(r->by_name.count(op_amp_unit_node_name("U1", "1")));  // internal node
  for (const auto& [name, k] : circuit.nodes)
    if (k != 0) {
      EXPECT_EQ(r->by_name.at(name), r->x[k - 1]) << name;
    }
  const auto stepped = dc_by_gain_stepping(circuit, params, std::nullopt);
  ASSERT_TRUE(stepped.has_value()) << stepped.error();
  EXPECT_NEAR(stepped->by_name.at("out_a"), r->by_name.at("out_a"), 1e-6);
}

}  // namespace
