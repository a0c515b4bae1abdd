// The half-band stages against numpy's Kaiser design, and the resampler's
// kinds, latency, DC gain, passband, stopband and reset measured from the
// outside (impulses and sine sweeps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "mrq_common/resample.hpp"
#include "signal_measure.hpp"

namespace mrq_common {
namespace {

using testing::db;
using testing::tone_amplitude;

// Internal samples of one host sample, each through `process` in place.
template <class F>
float step(Resampler& r, float x, F&& process) {
  ResampleSlots s{};
  const std::uint32_t n = upsample_step(r, x, s);
  for (std::uint32_t i = 0; i < n; ++i) s[i] = process(s[i]);
  return downsample_step(r, s);
}
float step(Resampler& r, float x) {
  return step(r, x, [](float v) { return v; });
}

double internal_ratio(ResamplerKind k) {
  switch (k) {
    case ResamplerKind::Up2: return 2;
    case ResamplerKind::Up4: return 4;
    case ResamplerKind::Down2: return 0.5;
    case ResamplerKind::Down4: return 0.25;
    default: return 1;
  }
}

Resampler make(ResamplerKind k) {
  switch (k) {
    case ResamplerKind::Up2: return new_resampler(2, 1);
    case ResamplerKind::Up4: return new_resampler(4, 1);
    case ResamplerKind::Down2: return new_resampler(1, 2);
    case ResamplerKind::Down4: return new_resampler(1, 4);
    default: return new_resampler(1, 1);
  }
}

constexpr ResamplerKind kAllKinds[] = {ResamplerKind::Passthrough, ResamplerKind::Up2, ResamplerKind::Up4,
                                       ResamplerKind::Down2, ResamplerKind::Down4};

TEST(HalfbandDesign, MatchesNumpyKaiserDesign) {
  // numpy's np.kaiser and np.sinc (halfband_reference.py); our taps are
  // rounded to single precision, so they agree to half an ulp of a float.
  std::ifstream in(ZEL_TEST_DATA "/halfband_taps.txt");
  ASSERT_TRUE(in) << "missing reference data";
  int cases = 0;
  std::uint32_t n = 0;
  double beta = 0;
  while (in >> n >> beta) {
    const HalfbandStage s = design_halfband(n, beta);
    ASSERT_EQ(s.taps.size(), n);
    for (std::uint32_t j = 0; j < n; ++j) {
      double ref = 0;
      ASSERT_TRUE(in >> ref);
      EXPECT_NEAR(s.taps[j], ref, std::fabs(ref) * 6e-8 + 1e-12) << "n=" << n << " beta=" << beta << " j=" << j;
    }
    EXPECT_EQ(s.interp.size(), 2 * n);
    EXPECT_EQ(s.even.size(), n + 1);
    EXPECT_EQ(s.odd.size(), 2 * n + 1);
    ++cases;
  }
  EXPECT_EQ(cases, 3);
}

TEST(HalfbandDesign, OddTapsSumToHalf) {
  for (std::uint32_t n : {15u, 6u}) {
    const HalfbandStage s = design_halfband(n, 8.0);
    double sum = 0;
    for (float t : s.taps) sum += 2.0 * t;  // both sides
    EXPECT_NEAR(sum, 0.5, 1e-7) << n;
  }
}

TEST(HalfbandDesign, BesselI0MatchesStdLibrary) {
  // The series sums some thirty rounded positive terms: a few ulps.
  for (double x : {0.0, 0.5, 1.0, 4.0, 8.0, 20.0})
    EXPECT_NEAR(bessel_i0(x), std::cyl_bessel_i(0.0, x), std::cyl_bessel_i(0.0, x) * 1e-14) << x;
}

TEST(Resampler, KindFromMultiplierAndDivisor) {
  struct Case {
    std::uint8_t e, d;
    ResamplerKind kind;
  };
  const Case cases[] = {
      {2, 1, ResamplerKind::Up2},         {4, 1, ResamplerKind::Up4},         {1, 2, ResamplerKind::Down2},
      {2, 4, ResamplerKind::Down2},       {1, 4, ResamplerKind::Down4},       {4, 4, ResamplerKind::Passthrough},
      {0, 1, ResamplerKind::Passthrough}, {8, 1, ResamplerKind::Passthrough}, {1, 8, ResamplerKind::Down4},
      {2, 0, ResamplerKind::Up2},         {0, 0, ResamplerKind::Passthrough}, {1, 3, ResamplerKind::Down4},
  };
  for (const Case& c : cases) EXPECT_EQ(new_resampler(c.e, c.d).kind, c.kind) << int(c.e) << "/" << int(c.d);
  EXPECT_EQ(new_resampler_for_factor(2).kind, ResamplerKind::Up2);
  EXPECT_EQ(new_resampler_for_factor(4).kind, ResamplerKind::Up4);
  EXPECT_EQ(new_resampler_for_factor(3).kind, ResamplerKind::Passthrough);
  EXPECT_EQ(new_resampler_for_factor(1).kind, ResamplerKind::Passthrough);
}

TEST(Resampler, ImpulsePeaksAtTheStatedLatency) {
  const std::uint32_t expected[] = {0, 30, 36, 61, 147};
  for (std::size_t i = 0; i < std::size(kAllKinds); ++i) {
    Resampler r = make(kAllKinds[i]);
    EXPECT_EQ(resampler_latency(r), expected[i]);
    std::vector<float> y(400);
    for (std::size_t k = 0; k < y.size(); ++k) y[k] = step(r, k == 0 ? 1.0f : 0.0f);
    const auto peak = std::max_element(y.begin(), y.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(peak - y.begin(), expected[i]) << "kind " << i;
  }
}

TEST(Resampler, ConstantInputSettlesToTheSameConstant) {
  for (ResamplerKind k : kAllKinds) {
    Resampler r = make(k);
    float y = 0;
    for (int i = 0; i < 1000; ++i) y = step(r, 0.75f);
    EXPECT_NEAR(y, 0.75f, 2e-6) << int(k);
  }
}

TEST(Resampler, DecimatingKindsProduceOnEveryGroupOfHostSamples) {
  for (auto [k, group] : {std::pair{ResamplerKind::Down2, 2}, std::pair{ResamplerKind::Down4, 4}}) {
    Resampler r = make(k);
    for (int i = 0; i < 16; ++i) {
      ResampleSlots s{};
      EXPECT_EQ(upsample_step(r, 1.0f, s), (i + 1) % group == 0 ? 1u : 0u) << int(k) << " call " << i;
      downsample_step(r, s);
    }
  }
  Resampler up2 = make(ResamplerKind::Up2), up4 = make(ResamplerKind::Up4), pass = make(ResamplerKind::Passthrough);
  ResampleSlots s{};
  EXPECT_EQ(upsample_step(up2, 1.0f, s), 2u);
  EXPECT_EQ(upsample_step(up4, 1.0f, s), 4u);
  EXPECT_EQ(upsample_step(pass, 0.25f, s), 1u);
  EXPECT_EQ(downsample_step(pass, s), 0.25f);
}

TEST(Resampler, SilenceAfterResetIsExactlySilent) {
  for (ResamplerKind k : kAllKinds) {
    Resampler r = make(k);
    for (int i = 0; i < 300; ++i) step(r, std::sin(0.3f * static_cast<float>(i)));
    reset_resampler(r);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(step(r, 0.0f), 0.0f) << int(k) << " sample " << i;
    // and the impulse latency holds again from the reset on
    std::vector<float> y(300);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = step(r, i == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(std::max_element(y.begin(), y.end()) - y.begin(), resampler_latency(r)) << int(k);
  }
}

// Host-rate sine at f (cycles per host sample) there and back; gain of the
// round trip and the largest other component (images folded back, noise).
struct SweepPoint {
  double gain;
  double residue;  // rms of output minus the fitted delayed sine, relative to the amplitude
};

SweepPoint round_trip(ResamplerKind k, double f) {
  Resampler r = make(k);
  const std::uint32_t lat = resampler_latency(r);
  constexpr int kSettle = 512, kN = 4096;
  std::vector<float> y(kN);
  for (int i = 0; i < kSettle + kN; ++i) {
    const float out = step(r, static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * f * i)));
    if (i >= kSettle) y[i - kSettle] = out;
  }
  SweepPoint p;
  p.gain = tone_amplitude(y, f) / 0.5;
  double err = 0;
  for (int i = 0; i < kN; ++i) {
    const double want = 0.5 * p.gain * std::sin(2 * std::numbers::pi * f * (i + kSettle - static_cast<int>(lat)));
    err += (y[i] - want) * (y[i] - want);
  }
  p.residue = std::sqrt(err / kN) / 0.5;
  return p;
}

TEST(Resampler, RoundTripIsFlatAndCleanInThePassband) {
  // Bins of a 4096-sample window up to 0.4 of the lower rate of each kind.
  for (ResamplerKind k : kAllKinds) {
    const double band = 0.4 * std::min(1.0, internal_ratio(k));
    for (int bin = 4; bin / 4096.0 <= band; bin += 73) {
      const double f = bin / 4096.0;
      const SweepPoint p = round_trip(k, f);
      // Kaiser beta 8: ripple near 1e-4 per pass; the delayed input is
      // reproduced once the gain is taken out (phase is linear).
      EXPECT_NEAR(db(p.gain), 0.0, 0.005) << int(k) << " f=" << f;
      EXPECT_LT(p.residue, 3e-4) << int(k) << " f=" << f;
    }
  }
}

TEST(Resampler, ImagesOfTheInterpolatorAreRejected) {
  // Up2: a host sine at f appears at f and at its image 1 - f (in host-rate
  // units) in the doubled stream; the image must be at least 75 dB down.
  for (ResamplerKind k : {ResamplerKind::Up2, ResamplerKind::Up4}) {
    const double up = internal_ratio(k);
    for (int bin = 8; bin / 2048.0 <= 0.4; bin += 61) {
      const double f = bin / 2048.0;
      Resampler r = make(k);
      std::vector<float> internal;
      for (int i = 0; i < 512 + 2048; ++i) {
        ResampleSlots s{};
        const std::uint32_t n = upsample_step(r, static_cast<float>(std::sin(2 * std::numbers::pi * f * i)), s);
        if (i >= 512) internal.insert(internal.end(), s.begin(), s.begin() + n);
        downsample_step(r, s);
      }
      const double wanted = tone_amplitude(internal, f / up);
      double worst = 0;
      for (int image = 1; image < up; ++image) {
        worst = std::max(worst, tone_amplitude(internal, (image - f) / up));
        worst = std::max(worst, tone_amplitude(internal, (image + f) / up));
      }
      EXPECT_NEAR(wanted, 1.0, 1e-3);
      EXPECT_LT(db(worst / wanted), -75.0) << int(k) << " f=" << f;
    }
  }
}

TEST(Resampler, ContentAboveTheHostBandIsRejectedOnTheWayDown) {
  // The circuit's harmonics above the host's Nyquist frequency, written into
  // the internal slots, must not fold back into the host band.
  for (ResamplerKind k : {ResamplerKind::Up2, ResamplerKind::Up4}) {
    const double up = internal_ratio(k);
    for (double f_host = 0.6; f_host < up - 0.6; f_host += 0.0917) {  // cycles per host sample
      Resampler r = make(k);
      std::int64_t t = 0;
      std::vector<float> y;
      for (int i = 0; i < 512 + 2048; ++i) {
        const float out = step(r, 0.0f, [&](float) {
          return static_cast<float>(std::sin(2 * std::numbers::pi * f_host / up * static_cast<double>(t++)));
        });
        if (i >= 512) y.push_back(out);
      }
      double folded = std::fabs(f_host - std::round(f_host));
      double rms = 0;
      for (float v : y) rms += v * v;
      rms = std::sqrt(rms / static_cast<double>(y.size()));
      EXPECT_LT(db(rms * std::numbers::sqrt2), -75.0) << int(k) << " f=" << f_host << " folds to " << folded;
    }
  }
  // Down2 / Down4: host content above the internal band must not reach the circuit.
  for (ResamplerKind k : {ResamplerKind::Down2, ResamplerKind::Down4}) {
    const double ratio = internal_ratio(k);  // internal / host
    for (double f = 0.6 * ratio; f < 1.0 - 0.6 * ratio; f += 0.0173) {
      Resampler r = make(k);
      std::vector<float> internal;
      for (int i = 0; i < 2048 + 8192; ++i) {
        ResampleSlots s{};
        const std::uint32_t n = upsample_step(r, static_cast<float>(std::sin(2 * std::numbers::pi * f * i)), s);
        if (i >= 2048 && n == 1) internal.push_back(s[0]);
        downsample_step(r, s);
      }
      double rms = 0;
      for (float v : internal) rms += v * v;
      rms = std::sqrt(rms / static_cast<double>(internal.size()));
      EXPECT_LT(db(rms * std::numbers::sqrt2), -75.0) << int(k) << " f=" << f;
    }
  }
}

}  // namespace
}  // namespace mrq_common
