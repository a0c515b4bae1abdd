/*
 * Checks matrix and residual assembly on circuits small enough to work out by hand. Node 0 is
 * ground and has no row, so node k is row k − 1 and a three-node system gives a row-major 2 × 2
 * matrix. The expected diagonals and residuals include a conductance of 1e-9 from every node to
 * ground. The pattern and the limiting memory carry state from one call to the next, so the order
 * of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "solver/assembly.hpp"
#include "solver/element.hpp"
#include "solver/mna.hpp"

namespace {

using namespace solver;

const double nan = std::numeric_limits<double>::quiet_NaN();

// Two nodes joined by a resistor plus a gyrator whose port stamps cancel the
// resistor's off-diagonal: J(1, 2) is an exact structural zero.
MnaSystem cancelling_system() {
  return MnaSystem::from_elements({el::R{1, 2, 1e-3}, el::Gyr{1, 0, 2, 0, 1e-3}}, 3);
}

TEST(AssembleWithPattern, RecordsNonZerosAndClearsOnlyThem) {
  const MnaSystem sys = cancelling_system();
  // Stale fives show that the recording call, made with an empty pattern, overwrites the whole
  // matrix.
  std::vector<double> jm(4, 5.0);
  std::vector<double> f(2, 5.0);
  JacobianPattern pattern;
  const std::vector<double> x{1.0, 0.0};
  assemble_with_pattern(sys, x, 1.0, jm, f, pattern);
  // J(1, 2) = −g + g = 0 is not recorded; J(2, 1) = −g − g is.
  EXPECT_EQ(pattern, (JacobianPattern{0, 2, 3}));
  EXPECT_EQ(jm[1], 0.0);
  // A stray value at the unrecorded position stays from call to call.
  jm[1] = 42.0;
  // The pattern is now filled, so only positions 0, 2 and 3 are cleared; without that clearing
  // jm[0] would come out doubled.
  assemble_with_pattern(sys, x, 1.0, jm, f, pattern);
  EXPECT_EQ(jm[1], 42.0);
  EXPECT_DOUBLE_EQ(jm[0], 1e-3 + 1e-9);
  EXPECT_DOUBLE_EQ(f[0], 1e-3 + 1e-9);
  EXPECT_EQ(pattern.size(), 3u);
}

TEST(AssembleWithPattern, ANanCountsAsRecorded) {
  const MnaSystem sys = MnaSystem::from_elements({el::R{1, 2, nan}}, 3);
  std::vector<double> jm(4), f(2);
  JacobianPattern pattern;
  assemble_with_pattern(sys, std::vector<double>{0.0, 0.0}, 1.0, jm, f, pattern);
  // The resistor stamps all four positions with NaN, and NaN differs from 0, so none may be
  // dropped from the pattern.
  EXPECT_EQ(pattern, (JacobianPattern{0, 1, 2, 3}));
}

TEST(AssembleLimited, UsesTheMemoryOnlyWithARecordedPattern) {
  const MnaSystem sys = MnaSystem::from_elements({el::Diode{1, 0, 1e-14, 1.0, {}}}, 2);
  std::vector<double> jm(1), f(1);
  JacobianPattern pattern;
  std::vector<double> mem{0.6};
  const std::vector<double> x{0.9};
  EXPECT_FALSE(assemble_limited(sys, x, std::span<double>(mem), 1.0, jm, f, pattern));
  EXPECT_EQ(mem[0], 0.6);  // the recording call ignored the memory
  EXPECT_TRUE(assemble_limited(sys, x, std::span<double>(mem), 1.0, jm, f, pattern));
  // The step from 0.6 to 0.9 is cut logarithmically: 0.6 + 0.02585 · ln(1 + 0.3 / 0.02585) ≈
  // 0.66551, and this limited voltage replaces the old memory.
  EXPECT_NEAR(mem[0], 0.66551, 1e-5);
  EXPECT_FALSE(assemble_limited(sys, x, std::nullopt, 1.0, jm, f, pattern));
  std::vector<double> full_jm{3.0}, full_f{3.0};
  EXPECT_FALSE(assemble_cleared(sys, x, 1.0, full_jm, full_f));
  // Without a memory the diode is evaluated at the full 0.9 V, so the pattern-based and the fully
  // cleared assembly must agree.
  EXPECT_EQ(full_f[0], f[0]);
}

TEST(ResidualAt, IncludesGmin) {
  const MnaSystem sys = MnaSystem::from_elements({el::Isrc{1, 0, 1e-3}}, 2);
  const std::vector<double> f = residual_at(sys, std::vector<double>{2.0});
  ASSERT_EQ(f.size(), 1u);
  // The source's 1 mA enters the node and counts negative; 2 V across 1e-9 S adds 2e-9.
  EXPECT_DOUBLE_EQ(f[0], -1e-3 + 2e-9);
}

TEST(ConductanceMatrix, ResistorsAndGminOnly) {
  std::vector<double> g{1.0, 2.0};
  // g starts with two entries and must end with four, its old values gone.
  conductance_matrix(MnaSystem::from_elements({el::Isrc{1, 2, 1.0}, el::Gyr{1, 0, 2, 0, 1.0}}, 3),
                     g);
  EXPECT_EQ(g, (std::vector<double>{1e-9, 0, 0, 1e-9}));
  conductance_matrix(
      MnaSystem::from_elements({el::R{1, 2, 1e-3}, el::R{2, 0, 2e-3}, el::Diode{1, 0, 1e-14, 1, {}}}, 3),
      g);
  // Node 2 touches both resistors, 1e-3 + 2e-3, while the diode at node 1 adds nothing.
  EXPECT_EQ(g, (std::vector<double>{1e-3 + 1e-9, -1e-3, -1e-3, 3e-3 + 1e-9}));
}

TEST(ElementVoltages, DiodesAndOpAmpsOnly) {
  const std::vector<Element> elements{el::Diode{1, 2, 1e-14, 1.0, {}}, el::R{1, 2, 1.0},
                                      el::OpAmp{1, 2, 3, 1e4, 10.0, 1.0}};
  const std::vector<double> x{1.0, 0.75, 0.0};
  std::vector<double> out(5, 3.0);  // longer: truncated
  element_voltages(elements, x, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], 0.25);
  // The resistor keeps a slot, marked NaN, so that the memory is indexed like the element list.
  EXPECT_TRUE(std::isnan(out[1]));
  // The op-amp's entry is its input difference times gain over the 10.0 limit, here 250.
  EXPECT_EQ(out[2], 1e4 * 0.25 / 10.0);
  out.clear();  // shorter: grown
  element_voltages(elements, x, out);
  EXPECT_EQ(out.size(), 3u);
}

TEST(ElementVoltages, SeedTheMemorySoTheSolutionIsNotLimited) {
  const MnaSystem sys = MnaSystem::from_elements(
      {el::Diode{1, 0, 1e-14, 1.0, {}}, el::OpAmp{2, 0, 1, 1e5, 10.0, 1.0}}, 3);
  const std::vector<double> x{0.95, 0.3};
  std::vector<double> mem;
  element_voltages(sys.elements, x, mem);
  std::vector<double> jm(4), f(2);
  // Each remembered value equals the one computed from x, so there is no step to limit, even with
  // the diode at 0.95 V and the op-amp's entry at 3000.
  EXPECT_FALSE(newton_assemble(sys, x, mem, 1.0, jm, f));
}

}  // namespace
