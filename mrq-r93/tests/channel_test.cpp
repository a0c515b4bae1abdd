// One channel end to end: rate rules, the fit, the per-sample chain, level
// moves, faults and the refit protocol.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "mrq_r93/channel_model.hpp"
#include "mrq_r93/rate_rules.hpp"
#include "mrq_r93/refit_protocol.hpp"

namespace {

using namespace mrq;

// Default settings; new_channel applies them at once, so a request for them is refused as already
// applied.
ChannelSettings flat() { return ChannelSettings{}; }

ChannelSettings with_band(std::size_t band, float db) {
  ChannelSettings s;
  s.band_gain_db[band] = db;
  return s;
}

// The default level of 0.4872 is the setting at which the chain has unity gain, which the gain
// tests rely on.
ChannelModel make_channel(double rate, std::uint8_t factor, const ChannelSettings& s = flat(), float level = 0.4872f) {
  auto ch = new_channel(rate, factor, s, level);
  EXPECT_TRUE(ch) << ch.error();
  return std::move(*ch);
}

// Gain (dB) of a sine through the channel, measured over whole periods
// after the start-up has settled.
double sine_gain_db(ChannelModel& ch, double rate, double freq, double amp = 0.1) {
  // A quarter of a second of run-in, 12000 samples at 48 kHz; it also outlasts the 720 steps of a
  // crossfade there.
  const std::size_t settle = static_cast<std::size_t>(0.25 * rate);
  const std::size_t periods = 40;
  const std::size_t len = static_cast<std::size_t>(std::round(periods * rate / freq));
  double in2 = 0.0, out2 = 0.0;
  for (std::size_t i = 0; i < settle + len; ++i) {
    const double x = amp * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate);
    // With the ramp at 1 the dry share cancels out, and the transformer switch is off, so the sums
    // show the processed path.
    const float y = process_channel_sample(ch, static_cast<float>(x), false, 1.0f);
    if (i >= settle + channel_latency(ch)) {
      in2 += x * x;
      out2 += static_cast<double>(y) * y;
    }
  }
  // The sums are energies, hence 10 and not 20 times the logarithm.
  return 10.0 * std::log10(out2 / in2);
}

// --- rate rules ------------------------------------------------------------------

TEST(InternalRate, ByHostRateAndFactor) {
  struct Case {
    double host;
    std::uint8_t factor;
    double internal;
    std::uint8_t e, d;
    bool bypass;
  };
  // Apart from the bypass row, the internal rate is host times e over d: 96000 x 4 / 2 = 192000. A
  // host at 32 kHz is raised to twice its rate even at factor 1, and a factor of 0 counts as 1.
  const Case cases[] = {
      {44100, 1, 44100, 1, 1, false},  {44100, 2, 88200, 2, 1, false},  {44100, 4, 176400, 4, 1, false},
      {48000, 1, 48000, 1, 1, false},  {48000, 4, 192000, 4, 1, false}, {32000, 1, 64000, 2, 1, false},
      {32000, 2, 64000, 2, 1, false},  {32000, 4, 128000, 4, 1, false}, {88200, 1, 44100, 1, 2, false},
      {96000, 1, 48000, 1, 2, false},  {96000, 4, 192000, 4, 2, false}, {192000, 1, 48000, 1, 4, false},
      {192000, 2, 96000, 2, 4, false}, {22050, 1, 96000, 2, 1, true},   {48000, 0, 48000, 1, 1, false},
  };
  for (const Case& c : cases) {
    const InternalRate r = choose_internal_rate(c.host, c.factor);
    EXPECT_EQ(r.rate, c.internal) << c.host << " x" << int(c.factor);
    EXPECT_EQ(r.factor, c.e) << c.host << " x" << int(c.factor);
    EXPECT_EQ(r.divisor, c.d) << c.host;
    EXPECT_EQ(r.low_rate_bypass, c.bypass) << c.host;
  }
}

TEST(RateRules, CrossfadesAndLevelIntervals) {
  EXPECT_EQ(model_crossfade_length(44100), 1024u);
  // Just below 75 kHz the short length still holds, so the steps go by rate class and are not
  // proportional to the rate.
  EXPECT_EQ(model_crossfade_length(74999), 1024u);
  EXPECT_EQ(model_crossfade_length(96000), 2048u);
  EXPECT_EQ(model_crossfade_length(192000), 4096u);
  EXPECT_EQ(level_update_interval(48000), 32u);
  EXPECT_EQ(level_update_interval(96000), 64u);
  EXPECT_EQ(level_update_interval(150000), 128u);
  EXPECT_EQ(smoothstep_weight(0, 1024), 0.0f);
  EXPECT_EQ(smoothstep_weight(512, 1024), 0.5f);
  // The weight is t * t * (3 - 2t); at t = 256/1024 = 0.25 that is 0.0625 * 2.5 = 0.15625.
  EXPECT_EQ(smoothstep_weight(256, 1024), 0.25f * 0.25f * 2.5f);
  EXPECT_EQ(smoothstep_weight(5000, 1024), 1.0f);
  // A length of zero counts as finished and must not divide by zero.
  EXPECT_EQ(smoothstep_weight(3, 0), 1.0f);
}

TEST(DryDelay, DelaysByExactlyItsLength) {
  for (std::uint32_t delay : {0u, 1u, 30u}) {
    DryDelay d(delay);
    for (std::uint32_t i = 0; i < 3 * delay + 5; ++i) {
      // The inputs count from 1, so a zero can only come from the empty line. With delay 30 the
      // input 1 appears at i = 30; with delay 0 each value returns in the same call.
      const float out = d.push(static_cast<float>(i + 1));
      EXPECT_EQ(out, i >= delay ? static_cast<float>(i + 1 - delay) : 0.0f) << delay << " at " << i;
    }
  }
}

// --- equalizer fit ---------------------------------------------------------------

TEST(EqualizerFit, AcceptanceBoundary) {
  EXPECT_TRUE(fit_accepted(1e-3, 1.0));
  EXPECT_FALSE(fit_accepted(1.1e-3, 1.0));
  // 1e-12 over the 1e-9 floor gives 1e-3, the same ratio as in the first case.
  EXPECT_TRUE(fit_accepted(1e-12, 0.0));  // floored reference
  EXPECT_FALSE(fit_accepted(NAN, 1.0));
}

TEST(EqualizerFit, UpdatesInPlaceAtOneRateAndRebuildsAtAnother) {
  auto solver = new_refit_solver();
  ASSERT_TRUE(solver) << solver.error();
  auto first = build_corrector_model(*solver, {48000.0, flat()});
  ASSERT_TRUE(first) << first.error();
  const solver::BlockEngine* engine = &*solver->engine;
  // The address of the block storage shows whether the engine was rebuilt; a new engine would
  // bring its own storage.
  const auto blocks = solver->engine->blocks.data();
  auto second = build_corrector_model(*solver, {48000.0, with_band(5, 15.0f)});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(solver->engine->blocks.data(), blocks);  // same engine, updated
  EXPECT_EQ(&*solver->engine, engine);
  // The state dimension must not depend on the settings, because a running channel refuses a model
  // of another size.
  EXPECT_EQ(second->n, first->n);
  auto third = build_corrector_model(*solver, {96000.0, with_band(5, 15.0f)});
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(solver->rate, 96000.0);
}

TEST(EqualizerFit, FullScaleEnvironmentSwitchOnlyTouchesTheInputSection) {
  const solver::ElabParams plain = new_channel_kernel(solver::ChannelSection::Input, 48000.0);
  // Without frozen parts to begin with, the emptiness checked further down would prove nothing.
  ASSERT_FALSE(plain.frozen_parts.empty());
  setenv("MRQ_SLEDOVACE_PLNE", "", 1);
  const solver::ElabParams full = new_channel_kernel(solver::ChannelSection::Input, 48000.0);
  const solver::ElabParams corrector = new_channel_kernel(solver::ChannelSection::Corrector, 48000.0);
  unsetenv("MRQ_SLEDOVACE_PLNE");
  EXPECT_TRUE(full.frozen_parts.empty());
  // The variable clears the list for the corrector as well, so equality with the list made without
  // it shows that the corrector has no frozen parts anyway.
  EXPECT_EQ(corrector.frozen_parts, new_channel_kernel(solver::ChannelSection::Corrector, 48000.0).frozen_parts);
}

// --- the chain ---------------------------------------------------------------------

TEST(ChannelModel, DefaultsPassAKilohertzSineAtUnityGain) {
  ChannelModel ch = make_channel(48000.0, 1);
  EXPECT_NEAR(sine_gain_db(ch, 48000.0, 1000.0), 0.0, 0.1);
}

TEST(ChannelModel, UnityGainAtEveryOversamplingAndRateClass) {
  struct Case {
    double host;
    std::uint8_t factor;
    std::uint32_t latency;  // resampler there and back + the transformer's 2x path
  };
  // At 44.1 kHz and factor 1 the resampler adds no delay and only the transformer's 30 samples
  // remain. At 192 kHz the transformer adds none, and the 147 come from the resampler alone.
  for (const Case c : {Case{48000, 2, 30 + 30}, Case{48000, 4, 36 + 30}, Case{96000, 1, 61 + 30},
                       Case{192000, 1, 147 + 0}, Case{44100, 1, 0 + 30}}) {
    ChannelModel ch = make_channel(c.host, c.factor);
    EXPECT_EQ(channel_latency(ch), c.latency) << c.host << " x" << int(c.factor);
    // The dry line must match the reported latency, or the power fade would mix signals that are
    // out of step.
    EXPECT_EQ(ch.dry.delay(), c.latency);
    EXPECT_NEAR(sine_gain_db(ch, c.host, 1000.0), 0.0, 0.1) << c.host << " x" << int(c.factor);
  }
}

TEST(ChannelModel, ALowHostRateBuildsAChannelThatNeverRuns) {
  ChannelModel ch = make_channel(22050.0, 1);
  EXPECT_TRUE(ch.low_rate_bypass);
  // The build uses a fixed 96 kHz here, not a multiple of the host rate, so the engines still get
  // a usable time step.
  EXPECT_EQ(ch.internal_rate(), 96000.0);
  EXPECT_EQ(channel_latency(ch), 0u);
}

TEST(ChannelModel, AFullBoostRaisesItsBandCentreByFifteenDecibels) {
  ChannelModel ch = make_channel(48000.0, 1, with_band(5, 15.0f));
  // Band index 5 is the one centred at 1 kHz, where the sine is measured.
  EXPECT_NEAR(sine_gain_db(ch, 48000.0, 1000.0), 15.0, 0.5);
  ChannelModel cut = make_channel(48000.0, 1, with_band(5, -15.0f));
  EXPECT_NEAR(sine_gain_db(cut, 48000.0, 1000.0), -15.0, 0.5);
}

TEST(ChannelModel, PowerOffPassesTheDelayedInput) {
  ChannelModel ch = make_channel(48000.0, 1);
  const std::uint32_t lat = channel_latency(ch);
  std::vector<float> in(200);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(0.1 * static_cast<double>(i)));
  for (std::size_t i = 0; i < in.size(); ++i) {
    const float y = process_channel_sample(ch, in[i], false, 0.0f);
    // At ramp 0 the wet share is multiplied by zero, so the delayed input must come back bit for
    // bit.
    EXPECT_EQ(y, i >= lat ? in[i - lat] : 0.0f);
  }
}

TEST(ChannelModel, LevelMovesBelowTheStepChangeNothing) {
  ChannelModel ch = make_channel(48000.0, 1);
  // Half of the 1e-4 threshold: the stored level stays the float it was built with. The later move
  // of 2e-4 passes and is stored as the double that was given.
  set_level_pot(ch, 0.4872 + 0.5e-4);
  EXPECT_EQ(ch.level, static_cast<double>(0.4872f));
  set_level_pot(ch, 0.4872 + 2e-4);
  EXPECT_EQ(ch.level, 0.4872 + 2e-4);
}

TEST(ChannelModel, LevelUpdateMatchesAFreshBuildAtThatLevel) {
  ChannelModel moved = make_channel(48000.0, 1);
  // Goes through the potentiometer binding, while the fresh channel gets its level during the
  // build. Equal gain shows that both ways set the same element values.
  set_level_pot(moved, 0.8);
  ChannelModel fresh = make_channel(48000.0, 1, flat(), 0.8f);
  // The moved engine keeps the transient of the jump; 1e-3 dB is far below audibility.
  EXPECT_NEAR(sine_gain_db(moved, 48000.0, 1000.0), sine_gain_db(fresh, 48000.0, 1000.0), 1e-3);
}

TEST(ChannelModel, AFaultResetsTheChannelAtTheEndOfTheBlock) {
  ChannelModel ch = make_channel(48000.0, 1);
  for (int i = 0; i < 100; ++i) process_channel_sample(ch, 0.5f, false, 1.0f);
  // Written straight into the engines, so ch.fault stays false and the scan at the end of the
  // block has to find them.
  ch.input_engine.x[ch.en_index] = NAN;
  ch.output_engine.x[ch.out_plus_index] = NAN;
  EXPECT_FALSE(end_channel_block(ch));
  EXPECT_TRUE(solver::rt_blocks_all_finite(ch.input_engine));
  EXPECT_TRUE(solver::rt_blocks_all_finite(ch.output_engine));
  // Silence after the reset must give almost nothing, which shows that the engines are back at the
  // rest point the offsets were taken from.
  const float y = process_channel_sample(ch, 0.0f, false, 1.0f);
  EXPECT_LT(std::fabs(y), 1e-6f);
}

TEST(ChannelModel, OverloadMarksTheBlock) {
  // The boost of 15 dB is a factor of 5.6, so the 0.9 sine leaves the corrector at about 5 times
  // full scale. The overload comes from the equalizer, not from the input alone.
  ChannelModel ch = make_channel(48000.0, 1, with_band(5, 15.0f));
  for (int i = 0; i < 4800; ++i)
    process_channel_sample(ch, static_cast<float>(0.9 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0)), false,
                           1.0f);
  EXPECT_TRUE(end_channel_block(ch));
  // Reading the flag clears it, so each block reports only its own overloads.
  EXPECT_FALSE(ch.led_hit);
}

// --- refit protocol -------------------------------------------------------------

CorrectorBox fit_for(const ChannelModel& ch, const ChannelSettings& s) {
  // A solver of its own, as a fit made outside the channel would have; the one inside ch is left
  // alone.
  auto solver = new_refit_solver();
  auto fit = build_corrector_model(*solver, {ch.internal_rate(), s});
  EXPECT_TRUE(fit) << fit.error();
  return std::make_unique<CorrectorModel>(std::move(*fit));
}

TEST(RefitProtocol, OneOutstandingRequestPerChannel) {
  ChannelModel ch = make_channel(48000.0, 1);
  // A new channel is offline and would fit inside the request, so the tests of outstanding
  // requests switch that off.
  ch.offline = false;
  EXPECT_FALSE(request_channel_refit(ch, flat()));  // applied
  const auto a = with_band(1, 6.0f), b = with_band(2, 6.0f);
  const auto q = request_channel_refit(ch, a);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->rate, 48000.0);
  EXPECT_FALSE(request_channel_refit(ch, a));  // pending
  // b is dropped, not queued; the last line shows that it can be asked for once a is settled.
  EXPECT_FALSE(request_channel_refit(ch, b));  // another outstanding
  mark_refit_failed(ch, *q);
  // A failure blocks only the settings that failed, so that the same fit is not tried again and
  // again.
  EXPECT_FALSE(request_channel_refit(ch, a));  // failed before
  EXPECT_TRUE(request_channel_refit(ch, b));
}

TEST(RefitProtocol, InstallCarriesStateAndCrossfades) {
  ChannelModel ch = make_channel(48000.0, 1);
  ch.offline = false;
  EXPECT_EQ(ch.crossfade_len, 720u);
  const auto a = with_band(5, 12.0f);
  ASSERT_TRUE(request_channel_refit(ch, a));
  // A steady input gives the corrector a state that is not zero, so the install has something to
  // carry over.
  for (int i = 0; i < 2000; ++i) process_channel_sample(ch, 0.3f, false, 1.0f);
  const CorrectorModel* old = ch.corrector.get();
  // Null, because no earlier model was fading: the old corrector is kept for the crossfade and not
  // returned.
  EXPECT_FALSE(apply_refit_result(ch, a, fit_for(ch, a)));
  EXPECT_FALSE(ch.pending);
  EXPECT_EQ(ch.fading_corrector.get(), old);
  EXPECT_EQ(ch.crossfade_left, ch.crossfade_len);
  EXPECT_TRUE(ch.applied == a);
  // a second result during the crossfade waits, a third replaces it
  const auto b = with_band(6, 3.0f), c = with_band(7, 3.0f);
  EXPECT_FALSE(apply_refit_result(ch, b, fit_for(ch, b)));
  EXPECT_TRUE(ch.stash);
  // The model handed back is the one fitted for b, which c has pushed out of the stash.
  EXPECT_TRUE(apply_refit_result(ch, c, fit_for(ch, c)));
  recycle_refit_results(ch);
  EXPECT_TRUE(ch.stash);  // crossfade still running
  // At 48 kHz with factor 1 each host sample is one internal step, so 720 calls use up the
  // crossfade exactly.
  for (std::uint64_t i = 0; i < ch.crossfade_len; ++i) process_channel_sample(ch, 0.3f, false, 1.0f);
  EXPECT_EQ(ch.crossfade_left, 0u);
  // Does two things in one call: the first corrector goes to the pool, then c is installed and
  // starts a crossfade of its own, with a's model now the fading one.
  recycle_refit_results(ch);
  EXPECT_FALSE(ch.stash);
  EXPECT_TRUE(ch.applied == c);
  EXPECT_EQ(ch.pool.size(), 1u);
  EXPECT_EQ(ch.crossfade_left, ch.crossfade_len);
}

TEST(RefitProtocol, ADifferentStateDimensionIsRefused) {
  ChannelModel ch = make_channel(48000.0, 1);
  const auto a = with_band(5, 12.0f);
  auto m = fit_for(ch, a);
  // Only the stated size is changed, which is enough, as the check comes before any state is
  // copied.
  m->n += 1;
  // The refused model comes back to the caller, and its settings count as failed, so they are not
  // requested again straight away.
  EXPECT_TRUE(apply_refit_result(ch, a, std::move(m)));
  EXPECT_TRUE(ch.last_failed && *ch.last_failed == a);
}

TEST(RefitProtocol, OfflineFitsAtOnce) {
  ChannelModel ch = make_channel(48000.0, 1);
  const auto a = with_band(5, 15.0f);
  // No request comes back, although the settings are new: the fit has already been made and
  // installed by the time the call returns.
  EXPECT_FALSE(request_channel_refit(ch, a));
  EXPECT_TRUE(ch.applied == a);
  EXPECT_FALSE(ch.pending);
  EXPECT_TRUE(ch.fading_corrector);
  // after the crossfade the channel boosts like a channel built boosted
  EXPECT_NEAR(sine_gain_db(ch, 48000.0, 1000.0), 15.0, 0.5);
}

TEST(RefitProtocol, CrossfadeLengthAtOtherRates) {
  EXPECT_EQ(static_cast<std::uint64_t>(std::floor(0.015 * 96000.0)), 1440u);
  // 0.015 * 44100 = 661.5, and the half step is cut off.
  EXPECT_EQ(static_cast<std::uint64_t>(std::floor(0.015 * 44100.0)), 661u);
  ChannelModel ch = make_channel(44100.0, 1);
  EXPECT_EQ(ch.crossfade_len, 661u);
}

}  // namespace
