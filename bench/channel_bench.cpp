// One simulated channel per host sample at 48 kHz, oversampling OFF, 2× and
// 4×: input section, corrector and output section on the block engine
// around the resampler, transformer off. Items are host samples, so the
// time per item is the cost of one host sample of one channel (the real-time
// budget at 48 kHz is 20.8 µs per stereo sample, two of these).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "mrq_r93/channel_model.hpp"
#include "mrq_r93/refit_protocol.hpp"

namespace {

void BM_ChannelHostSample(benchmark::State& state) {
  const auto factor = static_cast<std::uint8_t>(state.range(0));
  const bool transformer = state.range(1) != 0;
  mrq::ChannelSettings settings;
  settings.band_gain_db = {3, -2, 4, 0, -6, 6, 2, -3, 5, 1};
  auto ch = mrq::new_channel(48000.0, factor, settings, 0.4872f);
  if (!ch) {
    state.SkipWithError(ch.error().c_str());
    return;
  }
  std::vector<float> block(480);
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000.0));
  for (auto _ : state) {
    for (float x : block) benchmark::DoNotOptimize(mrq::process_channel_sample(*ch, x, transformer, 1.0f));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_ChannelHostSample)->ArgsProduct({{1, 2, 4}, {0, 1}})->ArgNames({"os", "xfmr"});

// The same during a refit crossfade: two modal steps per internal sample.
void BM_ChannelHostSampleCrossfading(benchmark::State& state) {
  auto ch = mrq::new_channel(48000.0, 1, mrq::ChannelSettings{}, 0.4872f);
  if (!ch) {
    state.SkipWithError(ch.error().c_str());
    return;
  }
  mrq::ChannelSettings boosted;
  boosted.band_gain_db[5] = 9.0f;
  auto solver = mrq::new_refit_solver();
  auto fit = mrq::build_corrector_model(*solver, {ch->internal_rate(), boosted});
  if (!fit) {
    state.SkipWithError(fit.error().c_str());
    return;
  }
  mrq::CorrectorBox spare = mrq::apply_refit_result(*ch, boosted, std::make_unique<mrq::CorrectorModel>(std::move(*fit)));
  for (auto _ : state) {
    ch->crossfade_left = ch->crossfade_len;  // stays fading
    for (int i = 0; i < 480; ++i) benchmark::DoNotOptimize(mrq::process_channel_sample(*ch, 0.1f, false, 1.0f));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 480);
}
BENCHMARK(BM_ChannelHostSampleCrossfading);

}  // namespace
