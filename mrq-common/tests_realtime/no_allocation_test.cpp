// The per-sample paths of the signal chain allocate nothing once built: the
// resampler of every kind, the output transformer through its switch fades
// and drive glide, and the silence tail. The global allocation functions
// count (alloc_guard), and each guarded region must see none.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "alloc_guard/counting_alloc.hpp"
#include "mrq_common/resample.hpp"
#include "mrq_common/ticho.hpp"
#include "mrq_common/xfmr.hpp"
#include "trafo/core.hpp"

namespace mrq_common {
namespace {

TEST(NoAllocation, ResamplerSteps) {
  const std::pair<std::uint8_t, std::uint8_t> ratios[] = {{1, 1}, {2, 1}, {4, 1}, {1, 2}, {1, 4}};
  for (auto [e, d] : ratios) {
    Resampler r = new_resampler(e, d);
    const alloc_guard::AllocScope scope;
    float sum = 0;
    for (int i = 0; i < 1000; ++i) {
      ResampleSlots s{};
      const std::uint32_t n = upsample_step(r, std::sin(0.01f * static_cast<float>(i)), s);
      for (std::uint32_t k = 0; k < n; ++k) s[k] *= 0.5f;
      sum += downsample_step(r, s);
    }
    reset_resampler(r);
    EXPECT_EQ(scope.allocations(), 0u) << int(e) << "/" << int(d);
    EXPECT_TRUE(std::isfinite(sum));
  }
}

TEST(NoAllocation, OutputTransformerStepsResetAndCoreModel) {
  for (double rate : {48000.0, 192000.0}) {
    OutputTransformer t = new_output_transformer(rate, 11.233724381389269);
    trafo::TrafoModel core = t.initial_model;
    const alloc_guard::AllocScope scope;
    set_transformer_drive(t, 7.943);
    float sum = 0;
    for (int i = 0; i < 4000; ++i) {
      const bool on = (i / 700) % 2 == 0;  // switch fades in both directions
      sum += output_transformer_step(t, 0.8f * std::sin(0.02f * static_cast<float>(i)), on);
    }
    reset_output_transformer(t);
    sum += output_transformer_step(t, 0.1f, true);
    sum += static_cast<float>(trafo::trafo_step(core, 1.0).first);
    EXPECT_EQ(scope.allocations(), 0u) << rate;
    EXPECT_TRUE(std::isfinite(sum));
  }
}

TEST(NoAllocation, SilenceTail) {
  std::vector<float> l(512, 1e-6f), r(512, 1e-6f);
  std::span<float> ch[] = {l, r};
  SilenceTail tail;
  const alloc_guard::AllocScope scope;
  for (int i = 0; i < 400; ++i) silence_tail(tail, ch, true, 48000.0);
  silence_tail(tail, ch, false, 48000.0);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_GT(tail.quiet_samples + 1, 0u);
}

}  // namespace
}  // namespace mrq_common
