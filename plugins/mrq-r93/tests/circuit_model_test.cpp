// What the two channels share per host sample: level updates on their
// interval, the Link blend, the power ramp, the overload LEDs, and the
// refit asks of both channels.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "mrq/circuit_model.hpp"

namespace mrq {
namespace {

// One parameter set, model and meter for each test. Parameters set before build() are there when
// the model is made; those set later reach it through processing or queue_refits.
struct Fixture : ::testing::Test {
  void build(double rate = 48000.0) {
    auto m = new_circuit_model(rate, 1, *params);
    // A failed ASSERT returns from build() only, not from the test that called it.
    ASSERT_TRUE(m) << m.error();
    model = std::move(*m);
    for (ChannelModel* ch : {&model->left, &model->right}) ch->offline = false;
  }
  // n samples of x on both channels.
  void run(std::size_t n, float x = 0.0f, std::size_t channels = 2) {
    // The same buffers carry input and output, so l and r hold the result after the call.
    l.assign(n, x);
    r.assign(n, x);
    float* ptrs[2] = {l.data(), r.data()};
    process_channels(*model, *params, std::span<float* const>(ptrs, channels), static_cast<std::uint32_t>(n), &meter,
                     true);
  }
  std::shared_ptr<EqParams> params = default_params();
  std::unique_ptr<CircuitModel> model;
  LedMeter meter;
  std::vector<float> l, r;
};

// The interval grows with the rate to keep its length in time: 32 / 48000, 64 / 96000 and 128 /
// 192000 are all about 0.67 ms.
TEST_F(Fixture, LevelIntervalsByRate) {
  for (const auto& [rate, interval] : {std::pair{48000.0, 32u}, {96000.0, 64u}, {192000.0, 128u}}) {
    build(rate);
    EXPECT_EQ(model->level_interval, interval);
  }
}

TEST_F(Fixture, LevelsAreWrittenOnlyAtTheStartOfEachInterval) {
  build();
  run(1);  // counter 0: written, now 1
  params->l.level.set_plain(0.8);
  // These are samples 1 to 31 of the 32-sample interval, so the next single sample starts a new
  // one and picks up 0.8.
  run(31);
  EXPECT_NE(model->left.level, 0.8) << "not before the interval ends";
  run(1);
  EXPECT_NEAR(model->left.level, 0.8, 1e-6);
}

// Fifty milliseconds at 48000 Hz are 2400 samples, over which link_blend falls from 1 (own level)
// to 0 (the left's level).
TEST_F(Fixture, LinkGlidesTheRightLevelToTheLeftOverFiftyMilliseconds) {
  params->l.level.set_plain(0.8);
  params->r.level.set_plain(0.2);
  build();
  run(32);
  EXPECT_NEAR(model->right.level, 0.2, 1e-6);
  EXPECT_EQ(model->link_blend, 1.0);
  params->mode.set_plain(static_cast<double>(StereoMode::Link));
  run(1200);  // half of 2400
  EXPECT_NEAR(model->link_blend, 0.5, 1e-9);
  // Halfway, 0.5 * 0.2 + 0.5 * 0.8 = 0.5. The tolerance is wide because the level is written every
  // 32 samples: the blend moves 32 / 2400 in that time, which is 0.008 of level.
  EXPECT_NEAR(model->right.level, 0.5, 0.01);
  // The 64 extra samples make sure that a level update falls after the blend has reached 0.
  run(1200 + 64);
  EXPECT_EQ(model->link_blend, 0.0);
  EXPECT_NEAR(model->right.level, 0.8, 1e-6);
}

// Band index 5 is the 1 kHz band, so a full boost there drives the 1 kHz tone into overload. The
// ramp takes 480 samples at 48000 Hz, which is why 240 leave it at 0.5.
TEST_F(Fixture, PowerRampsOverTenMillisecondsAndOffLightsNoLed) {
  params->l.band[5].set_plain(15.0);
  params->r.band[5].set_plain(15.0);
  build();
  // run() sends a constant value, so this test feeds its own sine; the phase starts again at 0 on
  // each call.
  auto loud = [&](std::size_t n) {
    l.resize(n);
    r.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      l[i] = r[i] = 0.9f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / 48000.0));
    float* ptrs[2] = {l.data(), r.data()};
    process_channels(*model, *params, std::span<float* const>(ptrs, 2), static_cast<std::uint32_t>(n), &meter, true);
  };
  loud(4800);
  EXPECT_EQ(meter.take(0), 1.0f);
  EXPECT_EQ(meter.take(1), 1.0f);
  params->power.set_plain(0.0);
  loud(240);
  EXPECT_NEAR(model->power_ramp, 0.5f, 1e-4f);
  EXPECT_EQ(meter.take(0), 0.0f) << "power off: no LED, even during the ramp";
  loud(240);
  EXPECT_EQ(model->power_ramp, 0.0f);
}

TEST_F(Fixture, AResetPutsRampAndBlendAtTheirTargets) {
  build();
  run(10);
  params->power.set_plain(0.0);
  run(10);
  // Ten samples of the 480-sample ramp leave it near 0.98, so the 0 below can't come from ramping
  // alone.
  EXPECT_GT(model->power_ramp, 0.9f) << "ramping down";
  reset_circuit_model(*model);
  // The reset gets the model but no parameters, so one sample is run to let the ramp take its new
  // target.
  run(1);
  EXPECT_EQ(model->power_ramp, 0.0f);
}

TEST_F(Fixture, AMonoHostRunsAndLevelsOnlyTheLeftChannel) {
  build();
  params->r.level.set_plain(0.9);
  const double before = model->right.level;
  // 64 samples hold two interval starts, at 0 and 32, so a right channel that took part would have
  // moved to 0.9.
  run(64, 0.1f, 1);
  EXPECT_EQ(model->right.level, before);
}

// Linked channels have the same settings, so one fit serves both. Both are then pending, and a
// pending channel asks for nothing more, even after the mode and the settings change.
TEST_F(Fixture, LinkAsksOnceForBothChannels) {
  params->mode.set_plain(static_cast<double>(StereoMode::Link));
  build();
  params->l.band[0].set_plain(4.0);
  std::vector<RefitAsk> asks;
  auto ask = [&](RefitAsk a) noexcept { asks.push_back(a); };
  queue_refits(*model, *params, 2, ask);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_TRUE(asks[0].for_both);
  params->mode.set_plain(static_cast<double>(StereoMode::Stereo));
  params->l.band[0].set_plain(5.0);
  asks.clear();
  queue_refits(*model, *params, 2, ask);
  EXPECT_TRUE(asks.empty()) << "both still wait for their answer";
}

// Stereo → Link while the left's refit is out: the right asks for the same
// settings on its own. The left's answer carries no copy, so it serves one
// channel and the right's own answer the other.
TEST_F(Fixture, TwoSeparateAsksForOneFitAreEachAnsweredOnce) {
  build();
  params->l.band[4].set_plain(-5.0);
  std::vector<RefitAsk> asks;
  // Asks are collected instead of run, so the test decides when an answer arrives.
  auto ask = [&](RefitAsk a) noexcept { asks.push_back(a); };
  queue_refits(*model, *params, 2, ask);
  params->mode.set_plain(static_cast<double>(StereoMode::Link));
  queue_refits(*model, *params, 2, ask);
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_FALSE(asks[0].for_both);
  EXPECT_FALSE(asks[1].for_both);
  const RefitRequest q = asks[0].request;
  auto solver = new_refit_solver();
  ASSERT_TRUE(solver);
  auto fit = [&] {
    auto f = build_corrector_model(*solver, q);
    EXPECT_TRUE(f) << f.error();
    return std::make_unique<CorrectorModel>(std::move(*f));
  };
  std::vector<CorrectorBox> disposed;
  auto dispose = [&](CorrectorBox c) noexcept { disposed.push_back(std::move(c)); };

  // No twin is passed, since neither ask was made for both channels.
  on_refit_result(*model, q, fit(), nullptr, dispose);
  EXPECT_TRUE(model->left.applied == q.settings);
  EXPECT_FALSE(model->left.pending);
  EXPECT_TRUE(model->right.pending) << "the right waits for its own answer";
  on_refit_result(*model, asks[1].request, fit(), nullptr, dispose);
  EXPECT_TRUE(model->right.applied == q.settings);
  EXPECT_FALSE(model->right.pending);
  // Both fits found a channel that was waiting, so neither was handed back for disposal.
  EXPECT_TRUE(disposed.empty());
}

TEST_F(Fixture, AForgottenRequestIsAskedAgain) {
  build();
  params->l.band[1].set_plain(3.0);
  std::vector<RefitAsk> asks;
  auto ask = [&](RefitAsk a) noexcept { asks.push_back(a); };
  queue_refits(*model, *params, 2, ask);
  ASSERT_EQ(asks.size(), 1u);
  // This ends the wait without applying a fit. The channel's settings are still unserved, so the
  // next queue_refits asks again; left pending, it would stay silent.
  forget_refit_request(*model, asks[0].request);
  EXPECT_FALSE(model->left.pending);
  queue_refits(*model, *params, 2, ask);
  EXPECT_EQ(asks.size(), 2u);
}

// At this rate the samples must come back exactly equal and the model must report no delay.
TEST_F(Fixture, ALowHostRatePassesTheAudioUnchanged) {
  build(22050.0);
  EXPECT_EQ(model_latency(*model), 0u);
  run(16, 0.25f);
  EXPECT_EQ(l, std::vector<float>(16, 0.25f));
}

}  // namespace
}  // namespace mrq
