#pragma once
// Turns the decaying tail of a simulated channel into true digital silence:
// after more than two seconds of silent input, a quiet output is faded to
// exact zero over 0.1 s and held there; blocks of negligible level are
// zeroed outright.
#include <cstdint>
#include <span>

namespace mrq_common {

struct SilenceTail {
  std::uint64_t quiet_samples = 0;  // consecutive silent input samples (saturating)
  std::uint64_t fade_pos = 0;       // fade-out samples already applied (saturating)
};

// Works in place on the processed output, one buffer per channel.
// `input_silent`: every input sample of this block was 0.0.
void silence_tail(SilenceTail& tail, std::span<const std::span<float>> channels, bool input_silent,
                  double sample_rate) noexcept;

}  // namespace mrq_common
