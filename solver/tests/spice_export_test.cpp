// The SPICE export of every element kind against the assembly: ngspice holds
// each node at a random voltage and reports the currents the elements draw,
// which must be the assembled residual (less its gmin).
//
// One known difference: below −3·n·Vt ngspice replaces Shockley's
// is·(e^(v/nVt) − 1) by −is·(1 + (3·nVt/(e·v))³), which moves a reverse
// current by at most 5 % of is. Junction cases allow that much.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ngspice_op.hpp"
#include "solver/element.hpp"
#include "solver/mna.hpp"
#include "solver/spice_export.hpp"

namespace {

using namespace solver;

// Checks that exported SPICE decks describe the same circuit as the solver's own assembly. Each
// case places one element in a system of four nodes plus ground, draws random node voltages, and
// compares the assembled residual node by node with the currents ngspice reports. The symmetric
// flags must go to both the system and the export options, or the two sides would model different
// devices. A second test checks the deck's text and runs without ngspice.
struct KindCase {
  const char* what;
  Element element;
  double v_lo, v_hi;  // node voltages drawn from this range
  double slack = 0.0;  // amperes: ngspice's reverse-junction form, 5 % of is
  bool pmos_symmetric = false;
  bool jfet_symmetric = false;
};

// Node voltages are drawn independently, so a difference can reach twice the bound: ±2.8 V gives
// the Zener up to 5.6 V, past its 5.1 V breakdown. Bipolar cases allow twice the slack of a diode,
// as they have two junctions.
std::vector<KindCase> kind_cases() {
  return {
      {"R", el::R{1, 2, 1e-3}, -5, 5},
      {"Diode", el::Diode{1, 2, 1e-14, 1.2, std::nullopt}, -0.4, 0.4, 0.05e-14},
      {"Zener", el::Diode{2, 1, 1e-9, 1.7, 5.1}, -2.8, 2.8, 0.05e-9},
      {"DiodeRs", el::DiodeRs{1, 2, 2.5e-9, 1.75, 20.0}, -0.6, 0.6, 0.05 * 2.5e-9},
      {"Bjt npn", el::Bjt{1, 2, 3, 1e-14, 1.0, 300.0, 5.0, true, 0, 0, 0, {}}, -0.35, 0.35, 0.1e-14},
      {"Bjt pnp", el::Bjt{1, 2, 3, 1.25e-12, 1.25, 290.0, 5.0, false, 0, 0, 0, {}}, -0.35, 0.35,
       0.1 * 1.25e-12},
      {"Pmos", el::Pmos{1, 2, 3, 4.2e-4, -1.0, 0.01}, -3, 3},
      {"Pmos symmetric", el::Pmos{1, 2, 3, 4.2e-4, -1.0, 0.01}, -3, 3, 0, true, false},
      {"Njfet", el::Njfet{1, 2, 3, 1e-3, -2.5, 0.02, 0.038778, 0, 0}, -3, 3},
      {"Njfet symmetric", el::Njfet{1, 2, 3, 1e-3, -2.5, 0.02, 0.038778, 0, 0}, -3, 3, 0, false, true},
      {"OpAmp", el::OpAmp{1, 2, 3, 1000.0, 13.0, 0.01}, -0.02, 0.02},
      {"OpAmp wide", el::OpAmp{1, 2, 3, 1000.0, 13.0, 0.01}, -14, 14},
      {"OpAmp2", el::OpAmp2{1, 2, 3, 4, 0.01, 1e-4, 13.0, 0.01, 0.004, 0.005, 0.5, 0, 0, 1e-5}, -16, 16},
      {"OpAmp2 inputs", el::OpAmp2{1, 2, 3, 4, 0.01, 1e-4, 13.0, 0.01, 0.004, 0.005, 0.5, 0, 0, 0}, -0.02,
       0.02},
      {"Isrc", el::Isrc{1, 2, 1e-3}, -1, 1},
      {"Noise draw", el::Noise{1, 2, 1e-20, 3e-6}, -1, 1},
      {"Gyr", el::Gyr{1, 2, 3, 4, 1e-3}, -2, 2},
      {"NlCap", el::NlCap{1, 2, 1e-6, 2e-6, 1e-7, 1e-4, 2e4}, -3, 3},
      {"NlCap linear", el::NlCap{1, 2, 1e-6, 0.0, 1e-7, 1e-4, 2e4}, -3, 3},
  };
}

TEST(SpiceExport, EveryKindDrawsTheAssembledCurrents) {
  if (!ngspice::available()) GTEST_SKIP() << "ngspice not installed";
  constexpr std::size_t n = 4;
  // The fixed seed makes runs repeatable. The generator is shared by all cases, so inserting one
  // shifts the voltages of those after it.
  std::mt19937_64 rng(31);
  for (const KindCase& c : kind_cases()) {
    SCOPED_TRACE(c.what);
    MnaSystem sys = MnaSystem::from_elements({c.element}, n + 1);
    sys.pmos_symmetric = c.pmos_symmetric;
    sys.jfet_symmetric = c.jfet_symmetric;
    SpiceExportOptions options;
    options.pmos_symmetric = c.pmos_symmetric;
    options.jfet_symmetric = c.jfet_symmetric;
    std::uniform_real_distribution<double> volts(c.v_lo, c.v_hi);
    for (int point = 0; point < 3; ++point) {
      std::vector<double> x(n);
      for (double& v : x) v = volts(rng);
      std::vector<double> jm(n * n, 0.0), f(n, 0.0);
      newton_assemble(sys, x, 1.0, jm, f);
      // Removes the assembly's 1 nS from each node to ground. At 0.4 V that is 0.4 nA, far above
      // the 5e-16 A slack of the first diode case.
      for (std::size_t k = 0; k < n; ++k) f[k] -= 1e-9 * x[k];
      const auto spice = ngspice::forced_residual(sys.elements, x, options);
      ASSERT_TRUE(spice.has_value()) << spice.error();
      // The tolerance follows the largest current at this point, with 1e-15 A as a floor for nodes
      // that draw next to nothing: 5 mA allows about 5e-12 A.
      double scale = 0.0;
      for (double v : f) scale = std::max(scale, std::abs(v));
      for (std::size_t k = 0; k < n; ++k)
        EXPECT_NEAR((*spice)[k], f[k], 1e-9 * scale + 1e-15 + c.slack)
            << "node " << k + 1 << " point " << point;
    }
  }
}

TEST(SpiceExport, DeckLayout) {
  const std::vector<Element> elements = {el::R{1, 0, 1e-3}, el::Isrc{1, 0, 2e-3},
                                         el::Diode{1, 2, 1e-14, 1.0, 6.2}};
  const std::vector<CapEntry> caps = {{2, 0, 1e-9}};
  SpiceExportOptions options;
  options.title = "deck";
  // Halves the independent source, so the 2 mA element must appear as 1e-3 in the deck.
  options.source_factor = 0.5;
  const std::string deck = spice_deck(elements, caps, 3, options);
  // The newlines around a pattern force a match on a whole line. Names end in the element's
  // position counted from 0, 1e-3 S is written as 1e3 ohms, and the current source's nodes are
  // swapped because SPICE drives current through a source from its first node to its second. The
  // 6.2 V breakdown becomes a reversed diode in series with a voltage source.
  for (const char* line : {"deck\n", "\nRG1 1 0 1e9\n", "\nRG2 2 0 1e9\n", "\nR0 1 0 1e3\n",
                           "\nI1 0 1 DC 1e-3\n", "\n.model DM2 D(IS=1e-14 N=1e0)\n", "\nD2 1 2 DM2\n",
                           "\nD2z 2 z2 DM2\n", "\nV2z z2 1 DC 6.2e0\n", "\nC0 2 0 1e-9\n", "\n.op\n.end\n"})
    EXPECT_NE(deck.find(line), std::string::npos) << line << "\n" << deck;
  // Without gmin the helper resistors must disappear; RG1 stands for them all.
  options.gmin = false;
  EXPECT_EQ(spice_deck(elements, caps, 3, options).find("RG1"), std::string::npos);
}

}  // namespace
