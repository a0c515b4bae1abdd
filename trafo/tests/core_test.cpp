// The core-and-windings model of set B against a linear closed form at small
// signal, and its saturation, hysteresis, convergence and robustness.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "trafo/core.hpp"
#include "trafo/thd.hpp"

namespace trafo {
namespace {

constexpr double kRate = 96000.0;
constexpr double kSourceR = 2000.0;

// Small-signal transfer of the equivalent circuit: V - (rp + Rs) - node e;
// at e the core loss rc, the magnetising inductance and the leakage branch
// llk + rsec toward the load rl || cs. From a demagnetised core the
// incremental permeability is mu0 (1 + c ms / (3 a)) (the Langevin slope
// 1/3 at 0; the irreversible part moves only at second order), and the gap
// adds in series: Lm = n1^2 ae mu / (le + mu lg / mu0). Every element is
// integrated by the trapezoidal rule, so s is the bilinear map of j w.
double linear_gain_db(const TrafoParams& p, double f, double rate, double source_r) {
  const double T = 1.0 / rate;
  const std::complex<double> s(0.0, 2.0 / T * std::tan(std::numbers::pi * f * T));
  const double mu = kMu0 * (1.0 + p.c * p.ms / (3.0 * p.a));
  const double lm = p.n1 * p.n1 * p.ae * mu / (p.le + mu * p.lg / kMu0);
  const std::complex<double> z_load = p.rl / (1.0 + s * p.rl * p.cs);
  const std::complex<double> z_sec = p.rsec + s * p.llk + z_load;
  const std::complex<double> y_prim = 1.0 / p.rc + 1.0 / (s * lm) + 1.0 / z_sec;
  const std::complex<double> z_prim = 1.0 / y_prim;
  const std::complex<double> h = z_prim / (p.rp + source_r + z_prim) * z_load / z_sec;
  return 20.0 * std::log10(std::abs(h));
}

TEST(TrafoCore, SmallSignalGainMatchesTheLinearCircuit) {
  const TrafoParams& p = trafo_builtin_params(true);
  for (double f : {20.0, 100.0, 1000.0, 9600.0, 24000.0}) {
    const ThdResult r = measure_thd(p, kSourceR, 1e-5, f, kRate, 0.5);
    // 10 uV: the irreversible term is below 1e-4 of the reversible one even
    // at 20 Hz (it grows with H / (k c))
    EXPECT_NEAR(r.gain_db, linear_gain_db(p, f, kRate, kSourceR), 2e-4) << f;
    EXPECT_LT(r.thd_percent, 0.01) << f;
  }
}

TEST(TrafoCore, LowFrequencyHighLevelSaturates) {
  const TrafoParams& p = trafo_builtin_params(true);
  // Harmonics rise with level at 20 Hz, until saturation at 30 V rms
  // squashes the fundamental (gain drops) and the third harmonic dominates.
  double last_h3 = 0;
  for (double rms : {1e-3, 0.1, 1.0, 5.0, 10.0, 30.0}) {
    const ThdResult r = measure_thd(p, kSourceR, rms, 20.0, kRate, 0.5);
    EXPECT_GT(r.harmonics[3], last_h3 * 2) << rms;
    last_h3 = r.harmonics[3];
  }
  const ThdResult sat = measure_thd(p, kSourceR, 30.0, 20.0, kRate, 0.5);
  EXPECT_GT(sat.thd_percent, 20.0);
  EXPECT_LT(sat.gain_db, linear_gain_db(p, 20.0, kRate, kSourceR) - 2.0);
  EXPECT_LT(sat.harmonics[2], sat.harmonics[3] * 1e-6);  // symmetric core: odd harmonics
  // the same level at 1 kHz hardly saturates: flux falls with frequency
  const ThdResult mid = measure_thd(p, kSourceR, 30.0, 1000.0, kRate, 0.2);
  EXPECT_LT(mid.thd_percent, 0.05);
}

TEST(TrafoCore, HysteresisLoopIsClosedAndLossy) {
  TrafoModel m = new_trafo_model(trafo_builtin_params(true), 1.0 / kRate, kSourceR);
  const int period = 1920;  // 50 Hz
  std::vector<double> h, b;
  for (int i = 0; i < 10 * period; ++i) {
    trafo_model_step(m, 20.0 * std::sin(2 * std::numbers::pi * i / period));
    if (i >= 9 * period) {
      h.push_back(m.h);
      b.push_back(m.b);
    }
  }
  // the loss per cycle and volume, the loop's area, is positive: B lags H
  double area = 0, b_max = -1e9, b_min = 1e9, h_max = -1e9, h_min = 1e9;
  double b_at_zero_falling = 0, b_at_zero_rising = 0;
  for (int i = 0; i < period; ++i) {
    const int j = (i + 1) % period;
    area += 0.5 * (h[i] + h[j]) * (b[j] - b[i]);
    b_max = std::max(b_max, b[i]), b_min = std::min(b_min, b[i]);
    h_max = std::max(h_max, h[i]), h_min = std::min(h_min, h[i]);
    if (h[i] > 0 && h[j] <= 0) b_at_zero_falling = b[i];
    if (h[i] < 0 && h[j] >= 0) b_at_zero_rising = b[i];
  }
  EXPECT_GT(area, 0.0);
  EXPECT_GT(b_at_zero_falling, 0.0);  // remanence on the falling branch
  EXPECT_LT(b_at_zero_rising, 0.0);
  // the switch-on transient of the flux has settled to a few per mille
  EXPECT_NEAR(b_max, -b_min, 1e-2 * b_max);
  EXPECT_NEAR(h_max, -h_min, 1e-2 * h_max);
  EXPECT_EQ(m.unconverged, 0u);
}

TEST(TrafoCore, TypicalSolvesEndInAFewPasses) {
  // From rest with no input the start value is the root: one pass, H stays 0.
  TrafoModel rest = new_trafo_model(trafo_builtin_params(true), 1.0 / kRate, kSourceR);
  trafo_model_step(rest, 0.0);
  EXPECT_EQ(rest.iterations, 1u);
  EXPECT_EQ(rest.h, 0.0);
  // A loud 100 Hz tone: extrapolated starts converge quadratically; only
  // the reversals of H, where the irreversible term switches on or off,
  // take longer.
  TrafoModel m = new_trafo_model(trafo_builtin_params(true), 1.0 / kRate, kSourceR);
  const int n = 96000;
  for (int i = 0; i < n; ++i) trafo_model_step(m, 11.2 * std::sin(2 * std::numbers::pi * 100.0 * i / kRate));
  EXPECT_LT(static_cast<double>(m.iterations) / n, 3.5);
  EXPECT_EQ(m.unconverged, 0u);
}

TEST(TrafoCore, ExtremeInputsStayFinite) {
  const TrafoParams& p = trafo_builtin_params(true);
  for (double v : {1e3, 1e6, 1e12, 1e20, 3.8e39, 1e40, 1e300}) {
    TrafoModel m = new_trafo_model(p, 1.0 / kRate, kSourceR);
    for (int i = 0; i < 2000; ++i) {
      const double out = trafo_model_step(m, (i % 200 < 100) ? v : -v);
      ASSERT_TRUE(std::isfinite(out) && std::isfinite(m.h) && std::isfinite(m.b)) << v << " at " << i;
    }
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(std::isfinite(trafo_model_step(m, std::sin(0.01 * i)))) << v;
  }
}

TEST(TrafoCore, StepReturnsLoadVoltageAndPrimaryCurrent) {
  const TrafoParams& p = trafo_builtin_params(true);
  TrafoModel m = new_trafo_model(p, 1.0 / kRate, kSourceR);
  // DC: once the core's field has built up the primary is a short, so the
  // load sees nothing and the source resistances set the current
  for (int i = 0; i < 96000; ++i) trafo_step(m, 1.0);
  const auto [v, i_prim] = trafo_step(m, 1.0);
  EXPECT_EQ(v, m.v_out);
  EXPECT_EQ(i_prim, m.i_prim);
  EXPECT_LT(std::fabs(v), 1e-3);
  const double rt = p.rp + kSourceR;
  EXPECT_NEAR(i_prim, 1.0 / rt, 1e-3 / rt);
}

}  // namespace
}  // namespace trafo
