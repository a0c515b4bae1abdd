// The output transformer: rate choice and latency, the bypass, the switch
// fades and restarts, the drive glide, and its 2x path against the direct
// one.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "mrq_common/xfmr.hpp"
#include "signal_measure.hpp"

namespace mrq_common {
namespace {

constexpr double kScale = 11.233724381389269;

float sine(int i, double f, double rate, double amp = 0.3) {
  return static_cast<float>(amp * std::sin(2 * std::numbers::pi * f * i / rate));
}

TEST(OutputTransformer, RunsAtTwiceTheHostRateBelow150kHz) {
  struct Case {
    double rate;
    std::uint32_t latency;
    double dt;
  };
  for (const Case& c : {Case{48000, 30, 1 / 96000.0}, Case{149999, 30, 1 / 299998.0}, Case{150000, 0, 1 / 150000.0},
                        Case{192000, 0, 1 / 192000.0}}) {
    const OutputTransformer t = new_output_transformer(c.rate, kScale);
    EXPECT_EQ(transformer_resampler_latency(t), c.latency) << c.rate;
    EXPECT_EQ(t.model.dt, c.dt) << c.rate;
    EXPECT_EQ(t.model.source_r, 2000.0);
    EXPECT_EQ(t.model.params.n1, trafo::trafo_builtin_params(true).n1);
  }
}

TEST(OutputTransformer, OffFromTheStartIsTheExactlyDelayedInput) {
  for (double rate : {48000.0, 192000.0}) {
    OutputTransformer t = new_output_transformer(rate, kScale);
    const std::uint32_t d = transformer_resampler_latency(t);
    std::vector<float> in(500);
    for (int i = 0; i < 500; ++i) in[i] = sine(i, 997.0, rate) + 1e-7f * static_cast<float>(i);
    for (int i = 0; i < 500; ++i) {
      const float want = i >= static_cast<int>(d) ? in[i - d] : 0.0f;
      ASSERT_EQ(output_transformer_step(t, in[i], false), want) << rate << " at " << i;
    }
    EXPECT_EQ(t.model.iterations, 0u);  // never ran
  }
}

// Output of the transformer at full ramp, built from its parts: the Up2
// resampler around the core model at the drive's volts.
std::vector<float> reference_path(double rate, const std::vector<float>& in) {
  Resampler r = new_resampler(2, 1);
  trafo::TrafoModel m = trafo::new_trafo_model(trafo::trafo_builtin_params(true), 1 / (2 * rate), 2000.0);
  std::vector<float> out;
  for (float x : in) {
    ResampleSlots s{};
    const std::uint32_t n = upsample_step(r, x, s);
    for (std::uint32_t k = 0; k < n; ++k) s[k] = static_cast<float>(trafo::trafo_model_step(m, s[k] * kScale) / kScale);
    out.push_back(downsample_step(r, s));
  }
  return out;
}

TEST(OutputTransformer, OnFromTheStartIsFullyTheTransformer) {
  std::vector<float> in(400);
  for (int i = 0; i < 400; ++i) in[i] = sine(i, 440.0, 48000.0, 0.8);
  const std::vector<float> want = reference_path(48000.0, in);
  for (int pass = 0; pass < 2; ++pass) {  // from build, and again after a reset
    OutputTransformer t = new_output_transformer(48000.0, kScale);
    if (pass == 1) {
      for (int i = 0; i < 100; ++i) output_transformer_step(t, 0.5f, i % 3 == 0);
      reset_output_transformer(t);
    }
    for (int i = 0; i < 400; ++i) ASSERT_EQ(output_transformer_step(t, in[i], true), want[i]) << "pass " << pass << " at " << i;
    EXPECT_EQ(t.ramp, kTransformerRampSteps);
  }
}

TEST(OutputTransformer, SwitchingOnWaitsThenFadesAndSwitchingOffFadesBack) {
  OutputTransformer t = new_output_transformer(48000.0, kScale);
  std::vector<float> in(2000);
  for (int i = 0; i < 2000; ++i) in[i] = sine(i, 300.0, 48000.0, 0.9);
  int i = 0;
  for (; i < 100; ++i) output_transformer_step(t, in[i], false);
  // on: 60 samples of the delayed input while the resampler fills, then the
  // ramp rises one step a sample over 256 samples
  for (int k = 0; k < 60; ++k, ++i) {
    ASSERT_EQ(output_transformer_step(t, in[i], true), in[i - 30]) << k;
    ASSERT_EQ(t.ramp, 0u);
  }
  for (std::uint32_t k = 1; k <= 256; ++k, ++i) {
    const float y = output_transformer_step(t, in[i], true);
    ASSERT_EQ(t.ramp, k);
    if (k < 256) {
      const double x = k / 256.0;
      const double p = x * x * (3 - 2 * x);
      // y = u + p (w - u): recover w and check it is the transformer's scale of signal
      const double w = in[i - 30] + (y - in[i - 30]) / p;
      ASSERT_NEAR(w, in[i - 30], 0.3) << k;
    }
  }
  const std::uint64_t iterations_before = t.model.iterations;
  // off: 256 fading samples with the core still running, then the exact bypass
  for (int k = 255; k >= 0; --k, ++i) {
    output_transformer_step(t, in[i], false);
    ASSERT_EQ(t.ramp, static_cast<std::uint32_t>(k));
  }
  EXPECT_GT(t.model.iterations, iterations_before);
  const std::uint64_t stopped = t.model.iterations;
  output_transformer_step(t, in[i], false);  // ramp 0: this step no longer runs
  ++i;
  for (int k = 0; k < 100; ++k, ++i) ASSERT_EQ(output_transformer_step(t, in[i], false), in[i - 30]);
  EXPECT_EQ(t.model.iterations, stopped);
}

TEST(OutputTransformer, OnAgainWithinTheFadeKeepsTheCoreAfterItRestarts) {
  OutputTransformer t = new_output_transformer(48000.0, kScale);
  for (int i = 0; i < 400; ++i) output_transformer_step(t, sine(i, 200.0, 48000.0), true);
  for (int i = 0; i < 100; ++i) output_transformer_step(t, sine(i, 200.0, 48000.0), false);
  ASSERT_EQ(t.ramp, 156u);
  const std::uint64_t before = t.model.iterations;
  output_transformer_step(t, 0.1f, true);  // within the fade: no restart
  EXPECT_GT(t.model.iterations, before);
  EXPECT_EQ(t.ramp, 157u);
  for (int i = 0; i < 400; ++i) output_transformer_step(t, 0.1f, false);  // fade ends, core stops
  ASSERT_EQ(t.ramp, 0u);
  output_transformer_step(t, 0.1f, true);  // after the fade: restart from a demagnetised core
  EXPECT_LT(t.model.iterations, 100u);
  EXPECT_EQ(t.run_count, 1u);
  EXPECT_EQ(t.ramp, 0u);
}

TEST(OutputTransformer, DriveGlidesWithTwentyMillisecondsAndJumpsOnReset) {
  OutputTransformer t = new_output_transformer(48000.0, kScale);
  const double target = std::pow(10.0, 6.0 / 20.0);
  set_transformer_drive(t, target);
  for (int i = 0; i < 960; ++i) output_transformer_step(t, 0.0f, true);  // 20 ms
  EXPECT_NEAR(t.drive, target + (1.0 - target) * std::exp(-1.0), 1e-4);
  EXPECT_NEAR(target, 1.9953, 1e-4);
  for (int i = 0; i < 48000; ++i) output_transformer_step(t, 0.0f, true);
  EXPECT_EQ(t.drive, target);  // snaps once within 1e-6
  set_transformer_drive(t, 0.25);
  output_transformer_step(t, 0.0f, false);  // the glide moves only while the core runs
  reset_output_transformer(t);
  EXPECT_EQ(t.drive, 0.25);
}

TEST(OutputTransformer, TwiceRatePathMatchesTheDirectOneInTheAudioBand) {
  // 96 kHz host (core at 192 kHz through Up2) against 192 kHz host (core at
  // 192 kHz directly), the same 1 kHz tone at a level that bends the core.
  OutputTransformer half = new_output_transformer(96000.0, kScale);
  OutputTransformer full = new_output_transformer(192000.0, kScale);
  set_transformer_drive(half, 4.0);
  set_transformer_drive(full, 4.0);
  reset_output_transformer(half);
  reset_output_transformer(full);
  std::vector<float> a, b;
  for (int i = 0; i < 9600; ++i) a.push_back(output_transformer_step(half, sine(i, 1000.0, 96000.0, 0.7), true));
  for (int i = 0; i < 19200; ++i) b.push_back(output_transformer_step(full, sine(i, 1000.0, 192000.0, 0.7), true));
  const int d = static_cast<int>(transformer_resampler_latency(half));
  double err = 0, ref = 0;
  for (int i = 4800; i < 9600; ++i) {
    const double diff = a[i] - b[2 * (i - d)];
    err += diff * diff;
    ref += static_cast<double>(a[i]) * a[i];
  }
  // resampler ripple and the decimator's removal of harmonics above 48 kHz
  EXPECT_LT(std::sqrt(err / ref), 2e-3);
  EXPECT_GT(std::sqrt(ref / 4800), 0.3);
}

TEST(OutputTransformer, ExtremeInputsGiveFiniteOutput) {
  // Far beyond anything a channel produces (its circuit clips at its rails);
  // near the float limit the single-precision resampler itself overflows.
  for (float x : {1e3f, 1e10f, 1e30f, -1e30f}) {
    OutputTransformer t = new_output_transformer(48000.0, kScale);
    set_transformer_drive(t, std::pow(10.0, 18.0 / 20.0));
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(std::isfinite(output_transformer_step(t, (i / 50) % 2 ? x : -x, true))) << x;
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(std::isfinite(output_transformer_step(t, sine(i, 100.0, 48000.0), true))) << x;
  }
}

}  // namespace
}  // namespace mrq_common
