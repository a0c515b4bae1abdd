// Cost per host sample of the channel chain's signal pieces: the resampler
// of every kind (internal samples passed through) and the output transformer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "mrq_common/resample.hpp"
#include "mrq_common/ticho.hpp"
#include "mrq_common/xfmr.hpp"

namespace {

// A sine starting at phase zero with peak amp; 0.01 cycles per sample gives a period of 100
// samples.
std::vector<float> tone(std::size_t n, double cycles_per_sample, double amp) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * cycles_per_sample * static_cast<double>(i)));
  return x;
}

// Args: multiplier, divisor.
void BM_ResamplerPerHostSample(benchmark::State& state) {
  mrq_common::Resampler r = mrq_common::new_resampler(static_cast<std::uint8_t>(state.range(0)),
                                                      static_cast<std::uint8_t>(state.range(1)));
  const std::vector<float> in = tone(4096, 0.01, 0.5);
  std::size_t i = 0;
  for (auto _ : state) {
    // The slots carry the internal samples from upsample_step straight to downsample_step, with no
    // processing between.
    mrq_common::ResampleSlots s{};
    const std::uint32_t n = mrq_common::upsample_step(r, in[i], s);
    // Using the results keeps the compiler from dropping the work being timed.
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(mrq_common::downsample_step(r, s));
    // The input length 4096 is a power of two, so the mask wraps the index from 4095 to 0.
    i = (i + 1) & 4095;
  }
  state.SetLabel(std::to_string(state.range(0)) + "/" + std::to_string(state.range(1)));
}
BENCHMARK(BM_ResamplerPerHostSample)->Args({1, 1})->Args({2, 1})->Args({4, 1})->Args({1, 2})->Args({1, 4});

// Args: host rate, drive in dB; a 100 Hz tone at 0.5 of full scale.
void BM_OutputTransformerPerHostSample(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  mrq_common::OutputTransformer t = mrq_common::new_output_transformer(rate, 11.233724381389269);
  // Decibels to an amplitude factor: 6 dB is about 2.0 and 18 dB about 7.9.
  mrq_common::set_transformer_drive(t, std::pow(10.0, static_cast<double>(state.range(1)) / 20.0));
  mrq_common::reset_output_transformer(t);
  // Exactly one period, 480 samples at 48000 and 1920 at 192000, so the wrap below joins without a
  // jump.
  const std::vector<float> in = tone(static_cast<std::size_t>(rate / 100.0), 100.0 / rate, 0.5);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mrq_common::output_transformer_step(t, in[i], true));
    if (++i == in.size()) i = 0;
  }
  // Read after the loop, this divides the model's pass count by the timed steps to give the mean
  // per step.
  state.counters["passes/step"] = benchmark::Counter(static_cast<double>(t.model.iterations) /
                                                     static_cast<double>(state.iterations()));
}
BENCHMARK(BM_OutputTransformerPerHostSample)->Args({48000, 6})->Args({48000, 18})->Args({192000, 6});

// A stereo block of 512 quiet samples in the fade: per host sample.
void BM_SilenceTailPerHostSample(benchmark::State& state) {
  std::vector<float> l(512), r(512);
  std::span<float> ch[] = {l, r};
  mrq_common::SilenceTail tail{.quiet_samples = 1u << 20, .fade_pos = 0};
  for (auto _ : state) {
    // The spans in ch give write access to l and r, so both are refilled before each call; the
    // refill is part of the measured time.
    std::fill(l.begin(), l.end(), 1e-6f);
    std::fill(r.begin(), r.end(), 1e-6f);
    // Starting the fade from zero makes each round do the same work instead of running on from the
    // last position.
    tail.fade_pos = 0;
    mrq_common::silence_tail(tail, ch, true, 48000.0);
    benchmark::DoNotOptimize(l.data());
  }
  // An item is one stereo sample, so the 1024 floats of a round count as 512.
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_SilenceTailPerHostSample);

}  // namespace
