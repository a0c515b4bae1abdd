#pragma once
// Linear smoothing of a parameter value over a fixed time, one step per sample.
#include <cmath>
#include <cstdint>

namespace framework {

// Owned by the audio thread. A new target starts a straight ramp from the
// present value that reaches the target after duration × rate steps.
class LinearSmoother {
 public:
  explicit LinearSmoother(double duration_ms = 0.0) noexcept : duration_ms_(duration_ms) {}

  double duration_ms() const noexcept { return duration_ms_; }

  // Ramp length in steps for a sample rate; a ramp under way keeps its pace.
  void set_sample_rate(double sample_rate) noexcept {
    const double steps = std::round(duration_ms_ * 0.001 * sample_rate);
    ramp_steps_ = steps > 0.0 && steps < 1e9 ? static_cast<std::uint32_t>(steps) : 0;
  }

  // Jumps to a value, ending any ramp.
  void reset(float value) noexcept {
    current_ = target_ = value;
    steps_left_ = 0;
  }

  void set_target(float target) noexcept {
    if (target == target_) return;
    target_ = target;
    steps_left_ = ramp_steps_;
    if (steps_left_ == 0) {
      current_ = target;
    } else {
      step_ = (target_ - current_) / static_cast<float>(steps_left_);
    }
  }

  // One step; the last step lands exactly on the target. Measured back from
  // the target, so rounding does not build up along a long ramp.
  float next() noexcept {
    if (steps_left_ > 0) {
      --steps_left_;
      current_ = target_ - step_ * static_cast<float>(steps_left_);
    }
    return current_;
  }

  float current() const noexcept { return current_; }
  float target() const noexcept { return target_; }
  std::uint32_t steps_left() const noexcept { return steps_left_; }

 private:
  double duration_ms_;
  std::uint32_t ramp_steps_ = 0;
  std::uint32_t steps_left_ = 0;
  float current_ = 0.0f;
  float target_ = 0.0f;
  float step_ = 0.0f;
};

}  // namespace framework
