// The silence tail's rules at 48 kHz: two seconds of counting, the 0.1 s
// smoothstep fade, exact zeros after it, resets by input and by loud output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "mrq_common/ticho.hpp"

namespace mrq_common {
namespace {

constexpr double kRate = 48000.0;

// Two channels of `frames` samples, all at `level`.
struct Block {
  explicit Block(std::size_t frames, float level = 1e-6f) : l(frames, level), r(frames, level) {}
  std::vector<float> l, r;
  std::span<float> spans[2] = {l, r};
  void run(SilenceTail& t, bool silent, double rate = kRate) { silence_tail(t, spans, silent, rate); }
};

double smoothstep_down(double pos, double len) {
  const double t = std::clamp(1.0 - pos / len, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

TEST(SilenceTail, CountsTwoSecondsBeforeFading) {
  SilenceTail t;
  for (int i = 0; i < 96000 / 480; ++i) {  // exactly 96000 samples: not yet beyond 2 s
    Block b(480);
    b.run(t, true);
    ASSERT_EQ(b.l[0], 1e-6f) << "block " << i;
    ASSERT_EQ(b.r[479], 1e-6f);
  }
  EXPECT_EQ(t.quiet_samples, 96000u);
  EXPECT_EQ(t.fade_pos, 0u);
  Block b(480);
  b.run(t, true);  // the count passes 96000 in this block: its first sample keeps gain 1
  EXPECT_EQ(b.l[0], 1e-6f);
  EXPECT_LT(b.l[479], 1e-6f);
  EXPECT_EQ(t.fade_pos, 480u);
}

TEST(SilenceTail, FadeFollowsTheSmoothstepOverATenthOfASecondThenZero) {
  SilenceTail t{.quiet_samples = 96000, .fade_pos = 0};
  std::size_t pos = 0;
  for (std::size_t frames : {1000u, 1u, 2999u, 700u}) {  // 4700 samples: still fading
    Block b(frames);
    b.run(t, true);
    for (std::size_t i = 0; i < frames; ++i, ++pos) {
      const auto want = static_cast<float>(1e-6f * static_cast<float>(smoothstep_down(static_cast<double>(pos), 4800.0)));
      ASSERT_EQ(b.l[i], want) << pos;
      ASSERT_EQ(b.r[i], want) << pos;
    }
  }
  Block b(200);  // crosses 4800: gain 0 from there, and the block then is below 1e-10
  b.run(t, true);
  EXPECT_GT(b.l[0], 0.0f);
  EXPECT_EQ(b.l[100], 0.0f);
  for (int i = 0; i < 3; ++i) {
    Block later(64, 9e-6f);  // quiet but not negligible: zeroed since the fade is over
    later.run(t, true);
    for (float v : later.l) ASSERT_EQ(v, 0.0f);
  }
}

TEST(SilenceTail, LoudOutputRestartsTheFadeAndIsLeftAlone) {
  SilenceTail t{.quiet_samples = 100000, .fade_pos = 2000};
  Block loud(64);
  loud.r[10] = 1e-5f;  // not below 1e-5
  loud.run(t, true);
  EXPECT_EQ(t.fade_pos, 0u);
  EXPECT_EQ(loud.l[0], 1e-6f);
  EXPECT_EQ(loud.r[10], 1e-5f);
  Block next(64);
  next.run(t, true);
  EXPECT_EQ(next.l[0], 1e-6f);  // gain 1 again
  EXPECT_EQ(t.fade_pos, 64u);

  Block nan_block(8);  // a non-finite sample counts as loud
  nan_block.l[3] = std::numeric_limits<float>::quiet_NaN();
  nan_block.run(t, true);
  EXPECT_EQ(t.fade_pos, 0u);
  EXPECT_EQ(nan_block.l[0], 1e-6f);
}

TEST(SilenceTail, AnyInputResetsBothCounters) {
  SilenceTail t{.quiet_samples = 500000, .fade_pos = 5000};
  Block b(64);
  b.run(t, false);
  EXPECT_EQ(t.quiet_samples, 0u);
  EXPECT_EQ(t.fade_pos, 0u);
  EXPECT_EQ(b.l[0], 1e-6f);
  Block tiny(64, 1e-12f);  // not silent input: even a negligible block is kept
  tiny.run(t, false);
  EXPECT_EQ(tiny.l[0], 1e-12f);
}

TEST(SilenceTail, NegligibleBlocksAreZeroedWhileCounting) {
  SilenceTail t;
  Block b(64, 9e-11f);
  b.l[5] = -9.9e-11f;
  b.run(t, true);
  for (float v : b.l) EXPECT_EQ(v, 0.0f);
  for (float v : b.r) EXPECT_EQ(v, 0.0f);
  Block c(64, 1e-10f);  // not below: kept
  c.run(t, true);
  EXPECT_EQ(c.l[0], 1e-10f);
  EXPECT_EQ(t.quiet_samples, 128u);
}

TEST(SilenceTail, WithoutChannelsOnlyTheCountersMove) {
  SilenceTail t{.quiet_samples = 7, .fade_pos = 3};
  silence_tail(t, {}, true, kRate);
  EXPECT_EQ(t.quiet_samples, 7u);  // n = 0
  silence_tail(t, {}, false, kRate);
  EXPECT_EQ(t.quiet_samples, 0u);
  EXPECT_EQ(t.fade_pos, 0u);
}

TEST(SilenceTail, ShortestChannelSetsTheCountAndCountersSaturate) {
  std::vector<float> a(10, 1e-6f), b(4, 1e-6f);
  std::span<float> ch[] = {a, b};
  SilenceTail t{.quiet_samples = std::numeric_limits<std::uint64_t>::max() - 2, .fade_pos = 0};
  silence_tail(t, ch, true, kRate);
  EXPECT_EQ(t.quiet_samples, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(t.fade_pos, 4u);
  EXPECT_EQ(a[0], 1e-6f);   // gain 1 at the fade's first sample
  EXPECT_LT(a[3], 1e-6f);
  EXPECT_EQ(a[4], 1e-6f);   // beyond the shortest length: not faded
}

TEST(SilenceTail, TinySampleRateFadesOverOneSample) {
  SilenceTail t;
  Block b(4);
  b.run(t, true, 0.5);  // floor(2 R) = 1, fade length max(0.05, 1) = 1
  EXPECT_EQ(b.l[0], 1e-6f);
  EXPECT_EQ(b.l[1], 0.0f);
}

}  // namespace
}  // namespace mrq_common
