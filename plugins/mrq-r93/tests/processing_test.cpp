// The plug-in object's audio path: model lifecycle, the model channel, model
// crossfades, refits through the worker, input cleaning and latency.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "mrq/plugin.hpp"

namespace mrq {
namespace {

// Keeps the latency that initialize reports. The start value 99 serves as a marker: a test that
// later reads 0 knows that 0 was really reported.
struct Latency final : framework::InitContext {
  void set_latency(std::uint32_t samples) override { latency = samples; }
  std::uint32_t latency = 99;
};

// The same recorder for the latency reported during process, with no host transport to offer.
struct Context final : framework::ProcessContext {
  const clap_event_transport_t* transport() const noexcept override { return nullptr; }
  void set_latency(std::uint32_t samples) noexcept override { latency = samples; }
  std::uint32_t latency = 99;
};

// A stereo buffer pair the plug-in processes in place.
struct Stereo {
  // The pointers are taken from l and r, which works because both vectors are declared before ptrs
  // and so are built first. A copied Stereo would still point into the buffers of its source.
  explicit Stereo(std::uint32_t n) : l(n, 0.0f), r(n, 0.0f), ptrs{l.data(), r.data()} {}
  // With channels = 1 the block carries only the left pointer, so r is out of the plug-in's reach.
  framework::AudioBlock block(std::size_t channels = 2) {
    return {std::span<float* const>(ptrs, channels), static_cast<std::uint32_t>(l.size())};
  }
  // phase counts samples and is carried on by the caller's variable, so consecutive blocks form
  // one unbroken sine, the same in both channels.
  void fill_sine(double freq, double rate, std::uint64_t& phase, float amp = 0.1f) {
    for (std::size_t i = 0; i < l.size(); ++i, ++phase) {
      l[i] = r[i] = amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(phase) / rate));
    }
  }
  std::vector<float> l, r;
  float* ptrs[2];
};

class PluginFixture : public ::testing::Test {
 protected:
  // The oversampling setting must be in place before initialize, which builds the model for it: 0,
  // 1 and 2 give factors 1, 2 and 4. A failed ASSERT here leaves only init, not the calling test.
  void init(float rate, framework::ProcessMode mode, std::int32_t os = 0) {
    plugin.eq_params()->os.set_plain(os);
    ASSERT_TRUE(plugin.initialize(audio_layouts()[0], {rate, 1, kBlock, mode}, init_context));
  }
  void run(std::size_t blocks, Stereo& io) {
    for (std::size_t b = 0; b < blocks; ++b) plugin.process(io.block(), context);
  }
  // Processes silent blocks until `done` holds or a second has passed (the worker's answer).
  template <class F>
  bool run_until(F done) {
    Stereo io(kBlock);
    // The deadline turns a worker that never answers into a failed test instead of a hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      // The worker's answers are picked up inside process, so waiting alone would never make
      // `done` true; the short sleep leaves the worker time between the calls.
      plugin.process(io.block(), context);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  static constexpr std::uint32_t kBlock = 256;
  EqualizerPlugin plugin;
  Latency init_context;
  Context context;
};

TEST_F(PluginFixture, WithoutAModelTheAudioPassesUnchanged) {
  Stereo io(64);
  std::uint64_t phase = 0;
  io.fill_sine(1000.0, 48000.0, phase);
  const auto before = io.l;
  plugin.process(io.block(), context);
  EXPECT_EQ(io.l, before);
  EXPECT_EQ(context.latency, 0u);
}

TEST_F(PluginFixture, InitializeBuildsAModelAndKeepsItForTheSameRateAndFactor) {
  init(48000.0f, framework::ProcessMode::Realtime);
  // The address identifies the model: an equal pointer after the second init shows that the model
  // was kept.
  const CircuitModel* first = plugin.model();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(init_context.latency, model_latency(*first));
  // an outstanding refit is cleared by a re-initialize that keeps the model
  plugin.eq_params()->l.band[3].set_plain(6.0);
  Stereo io(kBlock);
  plugin.process(io.block(), context);
  ASSERT_TRUE(plugin.model()->left.pending);
  init(48000.0f, framework::ProcessMode::Realtime);
  EXPECT_EQ(plugin.model(), first);
  EXPECT_FALSE(plugin.model()->left.pending);
  // A new model could land at the address of the old one, so host_rate, not the pointer, shows the
  // rebuild.
  init(44100.0f, framework::ProcessMode::Realtime);
  EXPECT_NE(plugin.model(), nullptr);
  EXPECT_EQ(plugin.model()->host_rate, 44100.0);
}

// Plays the worker's part by pushing finished models into the channel that process empties. The
// running model is at 48000 Hz and factor 1, and each pushed model must leave it in place without
// starting a crossfade.
TEST_F(PluginFixture, UnwantedNewModelsAreSentBack) {
  init(48000.0f, framework::ProcessMode::Realtime);
  const CircuitModel* running = plugin.model();
  struct Case {
    double rate;
    std::uint8_t factor;
  };
  // another rate, a factor the setting does not ask for, the running factor
  for (const Case c : {Case{44100.0, 1}, Case{48000.0, 4}, Case{48000.0, 1}}) {
    // The factor 4 case is built at factor 1 and only labelled 4 afterwards, as the decision under
    // test rests on the labels and not on the model's contents.
    auto m = new_boxed_model(c.rate, c.factor == 4 ? 1 : c.factor, *plugin.eq_params(), false);
    ASSERT_TRUE(m);
    m->factor = c.factor;
    ModelMessage msg = NewModel{c.rate, c.factor, std::move(m)};
    ASSERT_TRUE(plugin.model_channel()->try_push(msg));
    Stereo io(kBlock);
    plugin.process(io.block(), context);
    EXPECT_EQ(plugin.model(), running) << c.rate << " x" << int(c.factor);
    EXPECT_EQ(plugin.fade_model(), nullptr);
  }
}

// Two plug-ins with equal settings run side by side, one fed NaN and infinities, the other zeros
// at the same samples. Exact equality over the whole block also catches a bad sample that lingers
// in the circuit's state, since NaN equals nothing.
TEST_F(PluginFixture, NonFiniteInputReachesTheCircuitAsZero) {
  init(48000.0f, framework::ProcessMode::Realtime);
  EqualizerPlugin clean;
  clean.eq_params()->os.set_plain(0);
  ASSERT_TRUE(clean.initialize(audio_layouts()[0], {48000.0f, 1, kBlock, framework::ProcessMode::Realtime}, init_context));
  Stereo a(kBlock), b(kBlock);
  std::uint64_t pa = 0, pb = 0;
  a.fill_sine(440.0, 48000.0, pa);
  b.fill_sine(440.0, 48000.0, pb);
  a.l[10] = std::numeric_limits<float>::quiet_NaN();
  a.r[20] = std::numeric_limits<float>::infinity();
  a.l[30] = -std::numeric_limits<float>::infinity();
  b.l[10] = b.r[20] = b.l[30] = 0.0f;
  plugin.process(a.block(), context);
  clean.process(b.block(), context);
  EXPECT_EQ(a.l, b.l);
  EXPECT_EQ(a.r, b.r);
}

// Offline, the first process call after the change already runs the new model. The fade length
// grows with the rate, so that it lasts about 21 to 23 ms: 1024 / 44100 is 23.2 ms, 4096 / 192000
// is 21.3 ms.
TEST_F(PluginFixture, OfflineOversamplingChangeBuildsAtOnceAndCrossfades) {
  struct Case {
    float rate;
    std::uint32_t length;
  };
  for (const Case c : {Case{44100.0f, 1024}, Case{96000.0f, 2048}, Case{192000.0f, 4096}}) {
    // Puts the setting back to 0 and changes the rate, so every case starts from a factor 1 model
    // of its own.
    init(c.rate, framework::ProcessMode::Offline, 0);
    const CircuitModel* old = plugin.model();
    plugin.eq_params()->os.set_plain(1);
    Stereo io(kBlock);
    plugin.process(io.block(), context);
    ASSERT_NE(plugin.model(), old) << c.rate;
    EXPECT_EQ(plugin.model()->factor, 2);
    EXPECT_EQ(plugin.fade_model(), old);
    EXPECT_EQ(plugin.crossfade_len(), c.length);
    // The call that installs the model also plays the first 256 samples of the fade.
    EXPECT_EQ(plugin.crossfade_pos(), kBlock);
    EXPECT_EQ(context.latency, model_latency(*plugin.model()));
    while (plugin.crossfade_pos() < c.length) plugin.process(io.block(), context);
    // At length 1024 the first call and three more bring the position to 1024. The old model is
    // still held then, and the call after that lets it go.
    EXPECT_NE(plugin.fade_model(), nullptr) << "freed at the next call";
    plugin.process(io.block(), context);
    EXPECT_EQ(plugin.fade_model(), nullptr);
  }
}

TEST_F(PluginFixture, RealTimeOversamplingChangeIsBuiltByTheWorker) {
  init(48000.0f, framework::ProcessMode::Realtime, 0);
  const CircuitModel* old = plugin.model();
  plugin.eq_params()->os.set_plain(2);
  Stereo io(kBlock);
  plugin.process(io.block(), context);
  EXPECT_EQ(plugin.model(), old) << "the running model stays until the answer";
  EXPECT_TRUE(plugin.rebuild_requested());
  ASSERT_TRUE(run_until([&] { return plugin.model()->factor == 4; }));
  EXPECT_FALSE(plugin.rebuild_requested());
  // Factor 4 at 48000 Hz.
  EXPECT_EQ(plugin.model()->left.internal_rate(), 192000.0);
}

TEST_F(PluginFixture, RefitsRunOnTheWorkerAndInstall) {
  init(48000.0f, framework::ProcessMode::Realtime);
  plugin.eq_params()->l.band[5].set_plain(15.0);
  // Exact comparison is fine here: 15.0 is representable and applied holds the setting itself, not
  // a computed gain.
  ASSERT_TRUE(run_until([&] { return plugin.model()->left.applied.band_gain_db[5] == 15.0f; }));
  EXPECT_FALSE(plugin.model()->left.pending);
  EXPECT_EQ(plugin.model()->right.applied.band_gain_db[5], 0.0f) << "Stereo: the right channel keeps its own";
  // the boost is heard once the 15 ms crossfade is over
  Stereo io(4800);
  std::uint64_t phase = 0;
  double in2 = 0.0, out2 = 0.0;
  for (int b = 0; b < 5; ++b) {
    io.fill_sine(1000.0, 48000.0, phase);
    // A copy of the input is needed because process overwrites the buffer.
    const auto in = io.l;
    plugin.process(io.block(), context);
    // The first two blocks, 9600 samples, go unmeasured, well beyond the 720 samples of a 15 ms
    // fade. The other three hold 300 whole periods of 1 kHz, so a delay between input and output
    // does not skew the energies.
    if (b < 2) continue;
    for (std::size_t i = 0; i < in.size(); ++i) {
      in2 += double(in[i]) * in[i];
      out2 += double(io.l[i]) * io.l[i];
    }
  }
  // Ratio of energies, hence 10·log10: 15 dB is a factor of about 31.6.
  EXPECT_NEAR(10.0 * std::log10(out2 / in2), 15.0, 0.5);
}

TEST_F(PluginFixture, OfflineRefitsInstallInTheSameCall) {
  init(48000.0f, framework::ProcessMode::Offline, 0);
  plugin.eq_params()->r.band[8].set_plain(-12.0);
  Stereo io(kBlock);
  plugin.process(io.block(), context);
  EXPECT_EQ(plugin.model()->right.applied.band_gain_db[8], -12.0f);
  EXPECT_FALSE(plugin.model()->right.pending);
  // One block is 5.3 ms, shorter than the 15 ms crossfade, so the old fit must still be fading out
  // although the new one is applied.
  EXPECT_TRUE(plugin.model()->right.fading_corrector) << "crossfading from the previous fit";
}

// Only the left channel's band is set, yet both channels must take the gain.
TEST_F(PluginFixture, LinkModeOneFitServesBothChannels) {
  plugin.eq_params()->mode.set_plain(static_cast<double>(StereoMode::Link));
  init(48000.0f, framework::ProcessMode::Realtime);
  plugin.eq_params()->l.band[2].set_plain(-9.0);
  ASSERT_TRUE(run_until([&] {
    return plugin.model()->left.applied.band_gain_db[2] == -9.0f && plugin.model()->right.applied.band_gain_db[2] == -9.0f;
  }));
  // The fit is common, but each channel holds a corrector object of its own.
  EXPECT_NE(plugin.model()->left.corrector.get(), plugin.model()->right.corrector.get());
}

TEST_F(PluginFixture, ResetEndsAModelCrossfade) {
  init(48000.0f, framework::ProcessMode::Realtime);
  plugin.reset();
  // After a reset the ramp has no value, marked by NaN; the next block must settle it at 1 with
  // the power setting at its default.
  EXPECT_TRUE(std::isnan(plugin.model()->power_ramp));
  Stereo io(kBlock);
  plugin.process(io.block(), context);
  EXPECT_EQ(plugin.model()->power_ramp, 1.0f);
}

// With power off the path must be a pure delay, bit for bit. The blocks are joined into 1024
// samples before comparing, so the delay is also checked across block borders.
TEST_F(PluginFixture, PowerOffPassesTheInputDelayedByTheLatency) {
  plugin.eq_params()->power.set_plain(0.0);
  init(48000.0f, framework::ProcessMode::Realtime);
  const std::uint32_t lat = plugin.plugin_latency();
  Stereo io(kBlock);
  std::uint64_t phase = 0;
  std::vector<float> in_all, out_all;
  for (int b = 0; b < 4; ++b) {
    io.fill_sine(1000.0, 48000.0, phase);
    in_all.insert(in_all.end(), io.l.begin(), io.l.end());
    plugin.process(io.block(), context);
    out_all.insert(out_all.end(), io.l.begin(), io.l.end());
  }
  // Starts at lat because earlier outputs have no matching input sample.
  for (std::size_t i = lat; i < out_all.size(); ++i) ASSERT_EQ(out_all[i], in_all[i - lat]) << i;
  EXPECT_EQ(context.latency, lat);
}

TEST_F(PluginFixture, LongSilenceEndsInExactZeros) {
  init(48000.0f, framework::ProcessMode::Realtime, 0);
  Stereo io(kBlock);
  std::uint64_t phase = 0;
  io.fill_sine(1000.0, 48000.0, phase, 0.5f);
  plugin.process(io.block(), context);
  // 2.2 s of silent input: the tail of the circuit fades to exact zero
  for (int b = 0; b < 2 * 48000 / int(kBlock) + 40; ++b) {
    // The buffers hold the previous output after each call, so without clearing them the tail
    // would be fed back as input. 96000 / 256 + 40 gives 415 blocks.
    std::fill(io.l.begin(), io.l.end(), 0.0f);
    std::fill(io.r.begin(), io.r.end(), 0.0f);
    plugin.process(io.block(), context);
  }
  EXPECT_EQ(io.l, std::vector<float>(kBlock, 0.0f));
  EXPECT_EQ(io.r, std::vector<float>(kBlock, 0.0f));
}

TEST_F(PluginFixture, MonoRunsOnlyTheLeftChannel) {
  init(48000.0f, framework::ProcessMode::Realtime);
  Stereo io(kBlock);
  std::uint64_t phase = 0;
  io.fill_sine(1000.0, 48000.0, phase);
  // Same size as before, so the vector keeps its storage and ptrs[1] stays valid. The value 0.25
  // must survive the call.
  io.r.assign(kBlock, 0.25f);
  plugin.process(io.block(1), context);
  EXPECT_EQ(io.r, std::vector<float>(kBlock, 0.25f));
  EXPECT_NE(io.l[100], 0.0f);
}

}  // namespace
}  // namespace mrq
