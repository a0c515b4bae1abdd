/*
 * Checks LinearSmoother alone and through FloatParam: the rate and a start value go in before the
 * target, because a ramp's step count is duration times rate and its step size the distance
 * divided by that count.
 */
#include "framework/smoother.hpp"

#include <gtest/gtest.h>

#include "framework/param.hpp"

namespace framework {
namespace {

TEST(LinearSmoother, RampsLinearlyOverItsDurationAndLandsOnTheTarget) {
  LinearSmoother s(30.0);
  s.set_sample_rate(48000.0);  // 30 ms = 1440 steps
  s.reset(0.0f);
  s.set_target(1.44f);
  EXPECT_EQ(s.steps_left(), 1440u);
  float v = 0.0f;
  // Each step adds 1.44 / 1440 = 0.001; the loop ends after step 1439 so the last one can be
  // compared exactly.
  for (int i = 1; i < 1440; ++i) {
    v = s.next();
    ASSERT_NEAR(v, 0.001 * i, 1e-5) << "step " << i;
  }
  EXPECT_EQ(s.next(), 1.44f) << "the last step is exactly the target";
  EXPECT_EQ(s.next(), 1.44f) << "and it stays there";
  EXPECT_EQ(s.steps_left(), 0u);
}

TEST(LinearSmoother, ANewTargetRampsFromWhereTheOldRampWas) {
  LinearSmoother s(10.0);
  s.set_sample_rate(1000.0);  // 10 steps
  s.reset(0.0f);
  s.set_target(10.0f);
  for (int i = 0; i < 5; ++i) s.next();
  EXPECT_FLOAT_EQ(s.current(), 5.0f);
  s.set_target(0.0f);
  EXPECT_EQ(s.steps_left(), 10u);
  // The distance is now 5 over a full 10 steps, so the first step gives 5 - 0.5.
  EXPECT_FLOAT_EQ(s.next(), 4.5f);
}

TEST(LinearSmoother, WithoutDurationOrRateItJumps) {
  for (const auto& [ms, rate] : {std::pair{0.0, 48000.0}, std::pair{30.0, 0.0}}) {
    LinearSmoother s(ms);
    s.set_sample_rate(rate);
    s.reset(1.0f);
    s.set_target(3.0f);
    EXPECT_EQ(s.current(), 3.0f);
    EXPECT_EQ(s.next(), 3.0f);
  }
}

TEST(LinearSmoother, FloatParamFollowsItsValueThroughTheSmoother) {
  FloatParam p({.name = "gain", .default_value = 0.0f, .min = -1.0f, .max = 1.0f, .smoothing_ms = 1.0});
  p.prepare_smoother(4000.0);  // 4 steps
  p.reset_smoother();
  ASSERT_TRUE(p.set_plain(1.0));
  EXPECT_FLOAT_EQ(p.next_smoothed(), 0.25f);
  EXPECT_FLOAT_EQ(p.next_smoothed(), 0.5f);
  // Reading the smoothed value does not advance the ramp, so the next step is still 0.75.
  EXPECT_FLOAT_EQ(p.smoothed(), 0.5f);
  EXPECT_FLOAT_EQ(p.next_smoothed(), 0.75f);
  EXPECT_FLOAT_EQ(p.next_smoothed(), 1.0f);
  EXPECT_FLOAT_EQ(p.next_smoothed(), 1.0f);
}

}  // namespace
}  // namespace framework
