#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "solver/assembly.hpp"
#include "solver/element.hpp"
#include "solver/fixed_lu.hpp"
#include "solver/mna.hpp"
#include "solver/newton.hpp"

namespace {

using namespace solver;
using Vec = std::vector<double>;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

MnaSystem system_of(std::vector<Element> elements, std::size_t unknowns) {
  return MnaSystem::from_elements(std::move(elements), unknowns + 1);
}

// 1 mA into node 1, 1 kΩ from 1 to 2, 1 kΩ from 2 to ground: v = (2, 1) V
// up to the 1e-9 S gmin on every node.
MnaSystem divider() {
  return system_of({el::Isrc{1, 0, 1e-3}, el::R{1, 2, 1e-3}, el::R{2, 0, 1e-3}}, 2);
}

// A current source into a diode to ground (is 1e-14, n 1).
MnaSystem diode_with_current(double amps) {
  return system_of({el::Isrc{1, 0, amps}, el::Diode{1, 0, 1e-14, 1.0, std::nullopt}}, 1);
}

// The diode voltage for a current, gmin included, by bisection on the
// residual itself (no Newton involved).
double diode_voltage(double amps) {
  double lo = 0.0, hi = 2.0;
  for (int i = 0; i < 200; ++i) {
    const double v = 0.5 * (lo + hi);
    const double residual = 1e-14 * (std::exp(v / 0.02585) - 1.0) + 1e-9 * v - amps;
    (residual > 0 ? hi : lo) = v;
  }
  return 0.5 * (lo + hi);
}

struct StderrCapture {
  StderrCapture() { testing::internal::CaptureStderr(); }
  std::string text() { return testing::internal::GetCapturedStderr(); }
};

struct EnvVar {
  EnvVar(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~EnvVar() { unsetenv(name_); }
  const char* name_;
};

TEST(NewtonDamped, LinearSystemConvergesAtTheSecondIteration) {
  const MnaSystem sys = divider();
  NewtonWork work(2);
  Vec x = {0, 0};
  const NewtonStatus s = newton_damped(sys, x, 1.0, 50, 10.0, work);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s.converged);
  EXPECT_EQ(work.iterations, 2U);
  EXPECT_EQ(work.budget_used, 4U);
  // Cramer's rule on [[g + γ, −g], [−g, 2g + γ]]·v = (1 mA, 0), γ = gmin
  const double g = 1e-3, gmin = 1e-9, det = (g + gmin) * (2 * g + gmin) - g * g;
  EXPECT_NEAR(x[0], 1e-3 * (2 * g + gmin) / det, 1e-12);
  EXPECT_NEAR(x[1], 1e-3 * g / det, 1e-12);
  EXPECT_LT(work.last_step, 1e-7);
}

TEST(NewtonDamped, ZeroIterationsDoNothing) {
  const MnaSystem sys = divider();
  NewtonWork work(2);
  Vec x = {0.5, 0.25};
  const NewtonStatus s = newton_damped(sys, x, 1.0, 0, 1.0, work);
  EXPECT_TRUE(s.ok() && !s.converged);
  EXPECT_EQ(x, (Vec{0.5, 0.25}));
  EXPECT_EQ(work.budget_used, 0U);
  EXPECT_EQ(work.last_step, inf);

  // the line search still spends one unit on its first assembly
  const NewtonStatus ls = newton_line_search(sys, x, 1.0, 0, 1.0, work);
  EXPECT_TRUE(ls.ok() && !ls.converged);
  EXPECT_EQ(work.budget_used, 1U);
  EXPECT_EQ(x, (Vec{0.5, 0.25}));
}

TEST(NewtonDamped, StepClampKeepsEveryMoveWithinMaxStep) {
  const MnaSystem sys = diode_with_current(1e-3);
  NewtonWork work(1);
  Vec x = {0.0};
  double previous = 0.0;
  for (int k = 0; k < 200; ++k) {
    const NewtonStatus s = newton_damped(sys, x, 1.0, 1, 0.08, work);
    ASSERT_TRUE(s.ok());
    EXPECT_LE(std::abs(x[0] - previous), 0.08 + 1e-15);
    // the raw step was larger than the clamp until the last few iterations
    if (std::abs(x[0] - previous) == 0.08) {
      EXPECT_EQ(work.last_step, inf);
    }
    previous = x[0];
    if (s.converged) break;
  }
  EXPECT_NEAR(x[0], diode_voltage(1e-3), 1e-9);
  EXPECT_LT(work.last_step, 1e-7);
}

TEST(NewtonDamped, DampingShrinksWhileStepsStallFromTheTenthIteration) {
  // 1 A into a diode from 0 V with a 10 mV clamp: every applied step is the
  // clamp, so from k = 9 on the damping falls by 0.6 per iteration.
  const MnaSystem sys = diode_with_current(1.0);
  NewtonWork work(1);
  work.verbose = true;
  Vec x = {0.0};
  StderrCapture capture;
  const NewtonStatus s = newton_damped(sys, x, 1.0, 13, 0.01, work);
  const std::string text = capture.text();
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE(s.converged);
  EXPECT_NE(text.find(" [9:1.0e-2/1.00]\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" [10:1.0e-2/0.60]\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" [11:1.0e-2/0.36]\n"), std::string::npos) << text;
  // the stuck line of the last iteration: damping already lowered for the next one
  EXPECT_NE(text.find("NR stuck: maxd=1.000e-2 damp=0.130 uzol#1 dx="), std::string::npos) << text;
  EXPECT_EQ(work.last_step, inf);
}

TEST(NewtonIterations, ExhaustedBudgetStopsBeforeAnyIteration) {
  const MnaSystem sys = divider();
  for (bool line_search : {false, true}) {
    NewtonWork work(2);
    work.budget_used = 7;
    work.budget_limit = 7;
    Vec x = {0, 0};
    const NewtonStatus s = line_search ? newton_line_search(sys, x, 1.0, 10, 1.0, work)
                                       : newton_damped(sys, x, 1.0, 10, 1.0, work);
    EXPECT_TRUE(s.ok() && !s.converged);
    EXPECT_EQ(work.iterations, 0U);
    EXPECT_EQ(x, (Vec{0, 0}));
  }
}

TEST(NewtonIterations, NonFiniteStepIsNotConvergedAndNotApplied) {
  const MnaSystem sys = system_of({el::Isrc{1, 0, nan}, el::R{1, 0, 1e-3}}, 1);
  for (bool line_search : {false, true}) {
    NewtonWork work(1);
    Vec x = {0.25};
    const NewtonStatus s = line_search ? newton_line_search(sys, x, 1.0, 10, 1.0, work)
                                       : newton_damped(sys, x, 1.0, 10, 1.0, work);
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s.converged) << line_search;
    EXPECT_EQ(x[0], 0.25) << line_search;
    EXPECT_EQ(work.last_step, inf);
  }
}

TEST(NewtonLineSearch, ConvergesOnADiodeAndReportsTheLastStep) {
  const MnaSystem sys = diode_with_current(1e-3);
  NewtonWork work(1);
  Vec x = {0.6};
  const NewtonStatus s = newton_line_search(sys, x, 1.0, 50, 0.5, work);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s.converged);
  // within tol: the converging step below 1e-7 is not applied
  EXPECT_NEAR(x[0], diode_voltage(1e-3), 1e-7);
  // the last applied step (the tiny converging one is not applied)
  EXPECT_LT(work.last_step, 1e-3);
}

TEST(NewtonLineSearch, NoConvergenceWhileTheAssemblyLimits) {
  // 100 mA puts the junction above its critical voltage, so a memory 0.3 V
  // away makes the limiting act even at the solution.
  const MnaSystem sys = diode_with_current(0.1);
  const double v = diode_voltage(0.1);
  for (double memory : {nan, 0.3}) {
    NewtonWork work(1);
    work.use_limit = true;
    work.pattern = {0};
    work.limit_mem = {0.0, memory};
    Vec x = {v};
    const NewtonStatus s = newton_line_search(sys, x, 1.0, 1, 1.0, work);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.converged, std::isnan(memory)) << memory;
  }
}

TEST(NewtonLineSearch, BudgetRunningOutDuringBacktrackingKeepsX) {
  // From 0 V the step is clamped to 1 V, whose residual the first trial rejects.
  const MnaSystem sys = diode_with_current(1e-3);
  NewtonWork work(1);
  work.budget_limit = 3;  // first assembly, one iteration, one trial
  Vec x = {0.0};
  const NewtonStatus s = newton_line_search(sys, x, 1.0, 10, 1.0, work);
  EXPECT_TRUE(s.ok() && !s.converged);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(work.budget_used, 3U);
}

TEST(NewtonWork, SingularFactorisationFallsBackWithoutTouchingJmOutsideThePattern) {
  // A gyrator pair (no diagonal but gmin) and a resistor chain: the dense
  // elimination has to swap rows, and its fill must not stay in jm.
  const MnaSystem sys = system_of({el::Gyr{1, 0, 2, 0, 1e-3}, el::R{2, 3, 1e-3},
                                   el::R{3, 0, 1e-3}, el::Isrc{3, 0, 1e-3}},
                                  3);
  NewtonWork work(3);
  // bound: a factorisation of a sample whose pivots are far larger, so the
  // circuit's own pivots fall below its floor
  Vec sample(9, 0.0);
  for (std::size_t i = 0; i < 3; ++i) sample[4 * i] = 1e6;
  sample[1] = sample[3] = sample[5] = sample[7] = 1.0;
  auto lu = FixedLu::analyse(sample, 3);
  ASSERT_TRUE(lu.has_value());
  Vec x = {0, 0, 0};
  assemble_with_pattern(sys, x, 1.0, work.jm, work.f, work.pattern);
  work.bind_lu(std::move(*lu), sample);
  const NewtonStatus s = newton_damped(sys, x, 1.0, 20, 10.0, work);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s.converged);
  EXPECT_GT(work.lu_failures, 0U);
  // the exact solution, gmin aside: v3 = 0.5 V, the gyrator holds v1 from i(2)
  const Vec residual = residual_at(sys, x);
  for (double r : residual) EXPECT_LT(std::abs(r), 1e-15);
  for (std::size_t p = 0; p < 9; ++p) {
    if (!std::binary_search(work.pattern.begin(), work.pattern.end(), p)) {
      EXPECT_EQ(work.jm[p], 0.0) << p;
    }
  }
}

TEST(NewtonWork, BindLuMergesTheFactorisationPositionsIntoThePattern) {
  NewtonWork work(3);
  work.pattern = {0, 8};
  // hub at node 0 in natural order: elimination fills (1,2) and (2,1)
  const Vec sample = {4, 1, 1, 1, 4, 0, 1, 0, 4};
  auto lu = FixedLu::from_order(sample, 3, {0, 1, 2});
  ASSERT_TRUE(lu.has_value());
  work.bind_lu(std::move(*lu), sample);
  EXPECT_EQ(work.lu_positions, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(work.pattern, work.lu_positions);
  EXPECT_TRUE(work.lu.has_value());
}

TEST(NewtonDrivers, SolveLadderAndErrorTexts) {
  const auto x = newton_solve_alloc(diode_with_current(1e-3), Vec{0.0}, 100);
  ASSERT_TRUE(x.has_value()) << x.error();
  EXPECT_NEAR((*x)[0], diode_voltage(1e-3), 1e-9);

  // gmin cancelled by a negative conductance: no pivot in column 0
  const auto singular = newton_solve_alloc(system_of({el::R{1, 0, -1e-9}}, 1), Vec{0.0}, 10);
  ASSERT_FALSE(singular.has_value());
  EXPECT_EQ(singular.error(), "singulárna matica v stĺpci 0");

  const auto stuck =
      newton_solve_alloc(system_of({el::Isrc{1, 0, inf}, el::R{1, 0, 1.0}}, 1), Vec{0.0}, 10);
  ASSERT_FALSE(stuck.has_value());
  EXPECT_EQ(stuck.error(), "NR nekonvergovala");
  EXPECT_EQ(newton_error_text(NewtonError::singular(4)), "singulárna matica v stĺpci 4");
}

TEST(NewtonDrivers, InPlaceLadderRestartsFromTheStartWithABoundFactorisation) {
  // max_iter 1 cannot converge from 0 V; the second attempt starts from the
  // saved start vector again and converges.
  const MnaSystem sys = diode_with_current(1e-3);
  NewtonWork work(1);
  Vec x = {0.0};
  assemble_with_pattern(sys, x, 1.0, work.jm, work.f, work.pattern);
  auto lu = FixedLu::analyse(work.jm, 1);
  ASSERT_TRUE(lu.has_value());
  work.bind_lu(std::move(*lu), work.jm);
  x = {0.3};
  EXPECT_FALSE(newton_solve_in_place(sys, x, 1, work).has_value());
  EXPECT_NEAR(x[0], diode_voltage(1e-3), 1e-9);
  EXPECT_EQ(work.x_trial[0], 0.3);
}

TEST(NewtonDiagnostics, NrNodesPiecesThatAreNotNodeNumbersAreSkipped) {
  const Vec x = {0.5, -1.25, 3.0, 4.0, 5.5};
  EXPECT_EQ(nr_nodes_suffix("3,x,+5,,", x), " n3=+3.000 n5=+5.500");
  EXPECT_EQ(nr_nodes_suffix("1, 2", x), " n1=+0.500");
  EXPECT_EQ(nr_nodes_suffix("2", x), " n2=-1.250");
  // out of range, signs, overflow and junk print nothing and never stop
  EXPECT_EQ(nr_nodes_suffix("0,6,-1,++1,99999999999999999999999,1e1,", x), "");
  EXPECT_EQ(nr_nodes_suffix("", x), "");
  EXPECT_EQ(nr_nodes_suffix("1", Vec{}), "");
}

TEST(NewtonDiagnostics, VerboseLinesCarryTheNrNodesVoltages) {
  const MnaSystem sys = divider();
  EnvVar nodes("NR_NODES", "2,9,1");
  for (bool line_search : {false, true}) {
    NewtonWork work(2);
    work.verbose = true;
    Vec x = {0, 0};
    StderrCapture capture;
    const NewtonStatus s = line_search ? newton_line_search(sys, x, 1.0, 5, 10.0, work)
                                       : newton_damped(sys, x, 1.0, 5, 10.0, work);
    const std::string text = capture.text();
    ASSERT_TRUE(s.converged);
    if (line_search) {
      EXPECT_EQ(text.rfind(" [0: krok 2.0e0 λ 1.000 ‖f‖ 1.00e-3→", 0), 0U) << text;
      EXPECT_NE(text.find(" n2=+1.000 n1=+2.000]\n"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.rfind(" [0:2.0e0/1.00 n2=+1.000 n1=+2.000]\n", 0), 0U) << text;
      EXPECT_NE(text.find(" [1:"), std::string::npos) << text;
    }
  }
}

TEST(NewtonDiagnostics, VerboseDriverReadsZelVerbose) {
  const MnaSystem sys = divider();
  {
    Vec x = {0, 0};
    StderrCapture capture;
    ASSERT_TRUE(newton_verbose(sys, x, 1.0, 10).converged);
    EXPECT_EQ(capture.text(), "");
  }
  EnvVar verbose("ZEL_VERBOSE", "");
  Vec x = {0, 0};
  StderrCapture capture;
  ASSERT_TRUE(newton_verbose(sys, x, 1.0, 10).converged);
  EXPECT_NE(capture.text().find(" [0:"), std::string::npos);
}

}  // namespace
