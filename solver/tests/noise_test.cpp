#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "solver/element.hpp"
#include "solver/noise.hpp"

namespace {

using namespace solver;

constexpr double SQRT3 = 1.7320508075688772;

TEST(NoiseGenerator, StatesAndDrawsFromSeedOne) {
  std::uint64_t s = 1;
  EXPECT_NEAR(unit_noise_draw(s), -1.7320508073656, 1e-12);
  EXPECT_EQ(s, 1082269761u);
  EXPECT_NEAR(unit_noise_draw(s), -1.5155310307701, 1e-12);
  EXPECT_EQ(s, 1152992998833853505u);
  std::uint64_t zero = 0;
  EXPECT_EQ(unit_noise_draw(zero), -SQRT3);
  EXPECT_EQ(zero, 0u);
}

// Number of draws device_noise takes, seen as how far the generator moved.
int draws_taken(std::uint64_t before, std::uint64_t after) {
  for (int k = 0; k < 64; ++k) {
    if (before == after) return k;
    xorshift64_next(before);
  }
  return -1;
}

TEST(DeviceNoise, DrawOrderAndConditions) {
  el::Bjt quiet_bjt{1, 2, 3, 1e-14, 1, 100, 5, true, 0.0, 0.7, 0.8, {}};
  el::Bjt bjt = quiet_bjt;
  bjt.nq = 3.2e-19;
  std::vector<Element> elements{quiet_bjt, el::R{1, 0, 1.0},
                                bjt,       el::Njfet{1, 2, 3, 1e-3, -2, 0, 0, 1.6e-20, 0},
                                el::OpAmp2{1, 2, 3, 4, 1e-3, 1e-4, 10, 0.1, 0, 0.1, 0.5, 1e-16},
                                el::Noise{1, 0, 4e-24, 0}};
  std::uint64_t state = 12345;
  const double a = 24000.0;
  device_noise(elements, state, a, 1.0);
  // The quiet transistor keeps its draws and takes none; the others draw in list order.
  EXPECT_EQ(elements[0].get_if<el::Bjt>()->xc, 0.7);
  EXPECT_EQ(elements[0].get_if<el::Bjt>()->xb, 0.8);
  std::uint64_t ref = 12345;
  const double u1 = unit_noise_draw(ref), u2 = unit_noise_draw(ref), u3 = unit_noise_draw(ref),
               u4 = unit_noise_draw(ref), u5 = unit_noise_draw(ref);
  EXPECT_EQ(elements[2].get_if<el::Bjt>()->xc, u1 * std::sqrt(a));
  EXPECT_EQ(elements[2].get_if<el::Bjt>()->xb, u2 * std::sqrt(a));
  EXPECT_EQ(elements[3].get_if<el::Njfet>()->xn, u3 * std::sqrt(a));
  EXPECT_EQ(elements[4].get_if<el::OpAmp2>()->xn, u4 * std::sqrt(1e-16 * a));
  EXPECT_EQ(elements[5].get_if<el::Noise>()->x, u5 * std::sqrt(4e-24 * a));
  EXPECT_EQ(state, ref);
}

TEST(DeviceNoise, ZeroAmplitudeSilencesButAdvances) {
  el::Noise1f pink{1, 0, 1e-12};
  pink.y = {1, 1, 1, 1, 1, 1};
  std::vector<Element> elements{el::Noise{1, 0, 1e-20, 5.0}, pink};
  std::uint64_t state = 99;
  device_noise(elements, state, 24000.0, 0.0);
  EXPECT_EQ(elements[0].get_if<el::Noise>()->x, 0.0);
  EXPECT_EQ(draws_taken(99, state), 1 + 5);
  const auto& p = *elements[1].get_if<el::Noise1f>();
  // states decay by their pole coefficients: t1 = a0 = e^(−4π/48000), t2 = t1^10, …
  const double a0 = std::exp(-12.566370614359172 / 48000.0);
  EXPECT_EQ(p.a0, a0);
  EXPECT_DOUBLE_EQ(p.y[0], a0);
  EXPECT_DOUBLE_EQ(p.y[1], std::pow(a0, 10));
  EXPECT_NEAR(p.y[4], std::pow(a0, 10000), 1e-12);  // four chained tenth powers
  EXPECT_EQ(p.y[5], 1.0);  // 200 kHz is above the Nyquist frequency: untouched
  EXPECT_DOUBLE_EQ(p.x, p.y[0] + p.y[1] + p.y[2] + p.y[3] + p.y[4]);
}

TEST(DeviceNoise, PinkStagesRunBelowTheNyquistFrequency) {
  struct Case {
    double a;
    int stages;
  };
  for (const Case c : {Case{2.0, 0}, Case{1.0, 0}, Case{2.5, 1}, Case{24000.0, 5},
                       Case{96000.0, 5}, Case{200000.5, 6}}) {
    std::vector<Element> elements{el::Noise1f{1, 0, 1e-12}};
    std::uint64_t state = 7;
    device_noise(elements, state, c.a, 1.0);
    EXPECT_EQ(draws_taken(7, state), c.stages) << c.a;
    const auto& p = *elements[0].get_if<el::Noise1f>();
    if (c.stages == 0) {
      EXPECT_EQ(p.x, 0.0);
    }
    EXPECT_EQ(p.dt, 0.5 / c.a);
  }
}

TEST(DeviceNoise, PoleCoefficientIsCachedPerTimeStep) {
  el::Noise1f pink{1, 0, 1e-12};
  pink.dt = 0.5 / 24000.0;
  pink.a0 = 0.25;  // not what the step gives: kept because dt matches
  std::vector<Element> elements{pink};
  std::uint64_t state = 3;
  device_noise(elements, state, 24000.0, 1.0);
  EXPECT_EQ(elements[0].get_if<el::Noise1f>()->a0, 0.25);
  device_noise(elements, state, 48000.0, 1.0);
  EXPECT_EQ(elements[0].get_if<el::Noise1f>()->a0, std::exp(-12.566370614359172 * 0.5 / 48000.0));
}

TEST(DeviceNoiseStatistics, WhiteLevel) {
  // Variance of a white draw: s2·a (one-sided density s2 over fs/2 = a).
  std::vector<Element> elements{el::Noise{1, 0, 1.6e-20, 0}};
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  const double a = 22050.0;
  double sum = 0.0, sum2 = 0.0;
  const int count = 200000;
  for (int i = 0; i < count; ++i) {
    device_noise(elements, state, a, 1.0);
    const double x = elements[0].get_if<el::Noise>()->x;
    sum += x;
    sum2 += x * x;
  }
  const double var = sum2 / count - (sum / count) * (sum / count);
  EXPECT_NEAR(var / (1.6e-20 * a), 1.0, 0.02);  // 200k draws: about 0.3 % spread
}

// One-sided power density of a sampled sequence at frequency f: Hann-windowed
// periodograms of consecutive blocks, averaged.
double psd_at(const std::vector<double>& x, double fs, double f, std::size_t block) {
  const double len = static_cast<double>(block);
  std::vector<double> window(block);
  double wsum2 = 0.0;
  for (std::size_t n = 0; n < block; ++n) {
    window[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / len);
    wsum2 += window[n] * window[n];
  }
  double total = 0.0;
  int blocks = 0;
  for (std::size_t start = 0; start + block <= x.size(); start += block, ++blocks) {
    std::complex<double> acc = 0.0;
    for (std::size_t n = 0; n < block; ++n) {
      const double phase = -2.0 * std::numbers::pi * f * static_cast<double>(n) / fs;
      acc += window[n] * x[start + n] * std::polar(1.0, phase);
    }
    total += 2.0 * std::norm(acc) / (fs * wsum2);
  }
  return total / blocks;
}

TEST(DeviceNoiseStatistics, PinkSlopeAndLevel) {
  // The six decade-spaced stages sum to a density of amp2/f between the
  // lowest and highest running poles; checked loosely away from both ends.
  const double fs = 48000.0;
  const double amp2 = 1e-12;
  std::vector<Element> elements{el::Noise1f{1, 0, amp2}};
  std::uint64_t state = 0xDEADBEEFULL;
  std::vector<double> x;
  const std::size_t settle = 48000;
  const std::size_t count = 16384 * 24;
  x.reserve(count);
  for (std::size_t i = 0; i < settle + count; ++i) {
    device_noise(elements, state, 0.5 * fs, 1.0);
    if (i >= settle) x.push_back(elements[0].get_if<el::Noise1f>()->x);
  }
  const std::vector<double> freqs{30.0, 100.0, 300.0, 1000.0, 3000.0};
  std::vector<double> lf, lp;
  for (double f : freqs) {
    const double p = psd_at(x, fs, f, 16384);
    EXPECT_NEAR(p * f / amp2, 1.0, 0.35) << f;  // decade ripple plus estimate spread
    lf.push_back(std::log10(f));
    lp.push_back(std::log10(p));
  }
  // least-squares slope of log density against log frequency
  const double count_f = static_cast<double>(lf.size());
  double mf = 0, mp = 0;
  for (std::size_t i = 0; i < lf.size(); ++i) {
    mf += lf[i] / count_f;
    mp += lp[i] / count_f;
  }
  double num = 0, den = 0;
  for (std::size_t i = 0; i < lf.size(); ++i) {
    num += (lf[i] - mf) * (lp[i] - mp);
    den += (lf[i] - mf) * (lf[i] - mf);
  }
  EXPECT_NEAR(num / den, -1.0, 0.15);
}

}  // namespace
