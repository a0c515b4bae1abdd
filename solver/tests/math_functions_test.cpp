#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "solver/omega_table.hpp"
#include "solver/math_functions.hpp"

namespace {

using namespace solver;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

double ulp(double v) {
  v = std::fabs(v);
  return std::nextafter(v, inf) - v;
}

// Distance in units in the last place of `want`.
double ulps(double got, double want) { return std::fabs(got - want) / ulp(want); }

struct OmegaRef {
  double x;
  double w;
};

// Written by solver/tools/gen_omega_reference.py (mpmath, W0(e^x) at 60 digits).
std::vector<OmegaRef> omega_reference() {
  std::ifstream in(ZEL_TEST_DATA "/wright_omega_ref.txt");
  std::vector<OmegaRef> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    OmegaRef r{};
    s >> r.x >> r.w;
    out.push_back(r);
  }
  return out;
}

TEST(TableExp, MatchesLibraryExponentialWithinAnUlp) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> d(-699.0, 699.0);
  for (int i = 0; i < 200000; ++i) {
    const double x = i < 100000 ? d(rng) : d(rng) / 700.0;
    ASSERT_LE(ulps(table_exp(x), std::exp(x)), 1.0) << x;
  }
  EXPECT_EQ(table_exp(0.0), 1.0);
  EXPECT_TRUE(std::isnan(table_exp(nan)));
}

TEST(FastLn, EdgeValues) {
  EXPECT_EQ(fast_ln(1.0), 0.0);
  EXPECT_EQ(fast_ln(2.0), 0.6931471805598903 + 5.497923018708371e-14);
  EXPECT_EQ(fast_ln(0.0), -inf);
  EXPECT_EQ(fast_ln(-0.0), -inf);
  EXPECT_TRUE(std::isnan(fast_ln(-1.0)));
  EXPECT_TRUE(std::isnan(fast_ln(-inf)));
  EXPECT_TRUE(std::isnan(fast_ln(nan)));
  EXPECT_TRUE(std::isnan(fast_ln(-nan)));
  EXPECT_EQ(fast_ln(inf), inf);
  EXPECT_NEAR(fast_ln(4.9e-324), -744.44007192138127, 1e-12);  // subnormal branch
}

TEST(FastLn, MatchesLibraryLogarithmWithinAnUlp) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 200000; ++i) {
    // Random bit patterns cover every binade, subnormals included.
    const double x = std::bit_cast<double>(rng() >> 1);
    if (!std::isfinite(x) || x == 0.0) continue;
    ASSERT_LE(ulps(fast_ln(x), std::log(x)), 1.0) << x;
  }
  std::uniform_real_distribution<double> near_one(0.9, 1.1);
  for (int i = 0; i < 100000; ++i) {
    const double x = near_one(rng);
    ASSERT_LE(ulps(fast_ln(x), std::log(x)), 1.0) << x;
  }
}

TEST(WrightOmega, IndependentAnchors) {
  // ω(x) to a few ulps, x the largest contributor to the error at −24.
  EXPECT_EQ(wright_omega(1.0), 1.0);
  EXPECT_LE(ulps(wright_omega(0.0), 0.5671432904097838), 2.0);
  EXPECT_LE(ulps(wright_omega(3.0), 2.207940031569323), 2.0);
  EXPECT_LE(ulps(wright_omega(72.0), 67.78367856319005), 2.0);
  EXPECT_NEAR(wright_omega(-24.0), 3.775134544136581e-11, 3.775134544136581e-11 * 2e-15);
}

// Two Halley steps on w + ln w − x leave an error of about ulp(x)·dω/dx (the
// rounding of the residual) plus an ulp of w: for x near −24 that is about 30
// ulps of ω, near 0 an ulp.
TEST(WrightOmega, AgreesWithMpmathGrid) {
  const auto ref = omega_reference();
  ASSERT_GT(ref.size(), 1000u);
  for (const auto& r : ref) {
    const double got = wright_omega(r.x);
    if (r.x < -25.0) {
      // e^x there, and ω(x) = e^x·(1 − e^x + …)
      EXPECT_NEAR(got, r.w, r.w * 2.0 * std::exp(r.x)) << r.x;
      continue;
    }
    const double slope = r.w / (1.0 + r.w);
    EXPECT_LE(std::fabs(got - r.w), 2.0 * (ulp(r.w) + ulp(r.x) * slope)) << r.x;
    if (r.x > -2.0) {
      EXPECT_LE(ulps(got, r.w), 2.0) << r.x;
    }
  }
}

TEST(WrightOmega, Branches) {
  EXPECT_EQ(wright_omega(-30.0), table_exp(-30.0));
  EXPECT_EQ(wright_omega(-800.0), 0.0);
  EXPECT_EQ(wright_omega(-inf), 0.0);
  const double below = std::nextafter(-25.0, -inf);
  EXPECT_EQ(wright_omega(below), table_exp(below));
  // −25 iterates: the Halley steps move it off e^x towards e^x·(1 − e^x).
  EXPECT_NE(wright_omega(-25.0), table_exp(-25.0));
  EXPECT_NEAR(wright_omega(-25.0), 1.3887943864771146e-11, 1e-25);
  // Either side of 3 the start values differ but both converge.
  const double above = std::nextafter(3.0, inf);
  EXPECT_LE(ulps(wright_omega(above), 2.207940031569323), 2.0);
  EXPECT_TRUE(std::isnan(wright_omega(nan)));
}

TEST(WrightOmega, NeverBelowTheFloorFromMinus25) {
  for (double x = -25.0; x < 100.0; x += 0.01) ASSERT_GE(wright_omega(x), 1e-300) << x;
}

TEST(TanhLimit, Cases) {
  struct Case {
    double g, b, x, y, dy;
  };
  for (const Case c : {Case{3.0, 0.0, 2.0, 6.0, 3.0}, Case{3.0, -1.0, 2.0, 6.0, 3.0},
                       Case{2.0, 1.0, 100.0, 1.0, 0.0}, Case{2.0, 1.0, -100.0, -1.0, 0.0},
                       Case{1.0, 2.0, 1e-10, 1e-10, 1.0}}) {
    const TanhLimit t = tanh_limit(c.g, c.b, c.x);
    EXPECT_DOUBLE_EQ(t.y, c.y) << c.g << " " << c.b << " " << c.x;
    EXPECT_DOUBLE_EQ(t.dy, c.dy) << c.g << " " << c.b << " " << c.x;
  }
  EXPECT_TRUE(std::isnan(tanh_limit(1.0, 1.0, nan).y));
}

TEST(TanhLimit, MatchesLibraryTanh) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> d(-25.0, 25.0);
  for (int i = 0; i < 100000; ++i) {
    const double u = i % 2 ? d(rng) : d(rng) * 1e-4;
    const TanhLimit t = tanh_limit(1.0, 1.0, u);
    const double want = std::tanh(u);
    ASSERT_LE(ulps(t.y, want), 3.0) << u;
    ASSERT_NEAR(t.dy, 1.0 - want * want, 1e-15) << u;
  }
}

TEST(TanhAnalysis, DescribingFunctionAndThirdHarmonic) {
  // Small drive: tanh(u) ≈ u − u³/3, so gain ≈ 1 − x²/4 and H3 ≈ x²/12.
  EXPECT_NEAR(tanh_df_gain(1e-3), 1.0 - 0.25e-6, 1e-12);
  EXPECT_NEAR(tanh_third_harmonic(1e-3), 1e-6 / 12.0, 1e-12);
  // Limits at exactly zero drive (0/0 otherwise).
  EXPECT_EQ(tanh_df_gain(0.0), 1.0);
  EXPECT_EQ(tanh_third_harmonic(0.0), 0.0);
  // Hard drive: a square wave of amplitude 1 has fundamental 4/π and H3 1/3.
  EXPECT_NEAR(tanh_df_gain(1e6) * 1e6, 4.0 / std::numbers::pi, 1e-3);
  EXPECT_NEAR(tanh_third_harmonic(1e6), 1.0 / 3.0, 1e-3);
  double prev = 1.0;
  for (double x = 0.1; x < 20.0; x *= 1.5) {
    const double gain = tanh_df_gain(x);
    EXPECT_LT(gain, prev) << x;
    prev = gain;
  }
}

TEST(ScaledLog, FillsTheSeriesDiode) {
  const Dio d{1e-14, 0.02585, 10.0};
  SeriesDiode sd;
  const double lt = scaled_log(d, 90.0, sd);
  EXPECT_EQ(sd.table, &omega_table());
  EXPECT_EQ(sd.r, 100.0);
  EXPECT_EQ(sd.is, 1e-14);
  EXPECT_EQ(sd.nvt, 0.02585);
  EXPECT_EQ(sd.log_term, lt);
  EXPECT_LE(ulps(lt, std::log(1e-14 * 100.0 / 0.02585)), 1.0);
  EXPECT_EQ(fmt_dio(d), "Dio { is: 1e-14, nvt: 0.02585, rs: 10 }");
}

TEST(OmegaTable, Anchors) {
  const OmegaTable& t = omega_table();
  ASSERT_EQ(t.size(), 3074u);
  const double w0 = wright_omega(-24.0);
  EXPECT_EQ(t[0].w, w0);
  EXPECT_EQ(t[0].s, w0 / (1.0 + w0) / 32.0);
  EXPECT_NEAR(t[0].w, 3.775134544136581e-11, 1e-25);
  EXPECT_LE(ulps(t[768].w, 0.5671432904097838), 2.0);
  EXPECT_LE(ulps(t[768].s, 0.5671432904097838 / 1.5671432904097838 / 32.0), 2.0);
  EXPECT_EQ(t[800].w, 1.0);
  EXPECT_EQ(t[800].s, 1.0 / 64.0);
  for (std::size_t i = 0; i < t.size(); i += 97) {
    EXPECT_EQ(t[i].w, wright_omega(-24.0 + static_cast<double>(i) / 32.0)) << i;
  }
}

TEST(OmegaTable, LookupAtNodesAndFallback) {
  const OmegaTable& t = omega_table();
  for (std::size_t i = 0; i < 3072; i += 13) {
    EXPECT_EQ(omega_lookup(-24.0 + static_cast<double>(i) / 32.0), t[i].w) << i;
  }
  EXPECT_EQ(omega_lookup(-24.0), t[0].w);
  // 71.999 interpolates between 3071 and 3072.
  const double w = omega_lookup(71.999);
  EXPECT_GT(w, t[3071].w);
  EXPECT_LT(w, t[3072].w);
  for (const double x : {72.0, -24.0001, 80.0, -30.0}) EXPECT_EQ(omega_lookup(x), wright_omega(x));
  EXPECT_TRUE(std::isnan(omega_lookup(nan)));
}

// Cubic Hermite on a 1/32 grid: the error is below h⁴/384·max|ω''''|, a few 1e-9
// relative at the steepest curvature near x ≈ −1.
TEST(OmegaTable, LookupAccuracy) {
  for (const auto& r : omega_reference()) {
    if (r.x < -24.0 || r.x >= 72.0) continue;
    EXPECT_NEAR(omega_lookup(r.x), r.w, 5e-9 * r.w) << r.x;
  }
}

// Threads racing to force the table in a fresh process (the threadsafe death
// test style re-runs this test alone in a new process) all get one table.
void race_to_first_use() {
  constexpr int THREADS = 8;
  const OmegaTable* seen[THREADS] = {};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (auto& s : seen) {
    threads.emplace_back([&ready, &s] {
      ready.fetch_add(1);
      while (ready.load() < THREADS) {
      }
      s = &omega_table();
    });
  }
  for (auto& th : threads) th.join();
  for (const auto* s : seen) {
    if (s != seen[0]) std::exit(1);
  }
  if ((*seen[0])[800].w != 1.0 || (*seen[0])[3073].w != wright_omega(72.03125)) std::exit(2);
  std::exit(0);
}

TEST(OmegaTableDeathTest, ConcurrentFirstUseBuildsOneTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(race_to_first_use(), testing::ExitedWithCode(0), "");
}

}  // namespace
