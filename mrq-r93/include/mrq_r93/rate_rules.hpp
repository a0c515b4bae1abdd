#pragma once
// What depends on the host rate's class: below 75 kHz, from 75 kHz, from 150 kHz.
#include <cstdint>

namespace mrq {

// The circuit's volts per unit of host sample.
inline constexpr double kCircuitScale = 11.233724381389269;
// Below this host rate the channels are built but never run.
inline constexpr double kLowestRunRate = 32000.0;

// 1, 2 or 4: the host rate's class.
constexpr std::uint32_t rate_class_divisor(double host_rate) noexcept {
  return host_rate >= 150000.0 ? 4u : host_rate >= 75000.0 ? 2u : 1u;
}

// Host samples of a model crossfade: 1024, 2048, 4096.
constexpr std::uint32_t model_crossfade_length(double host_rate) noexcept {
  return 1024u * rate_class_divisor(host_rate);
}

// Host samples between level updates: 32, 64, 128.
constexpr std::uint64_t level_update_interval(double host_rate) noexcept {
  return 32u * rate_class_divisor(host_rate);
}

// The smoothstep weight t²(3 − 2t) of a crossfade at position / length
// (length 0 counts as 1), in single precision.
constexpr float smoothstep_weight(std::uint32_t position, std::uint32_t length) noexcept {
  const float len = static_cast<float>(length == 0 ? 1u : length);
  float t = static_cast<float>(position) / len;
  if (t > 1.0f) t = 1.0f;
  return t * t * (3.0f - 2.0f * t);
}

// How a channel runs at a host rate and oversampling choice.
struct InternalRate {
  double rate = 0.0;            // Hz, the circuit's
  std::uint8_t factor = 1;      // e: the resampler's multiplier
  std::uint8_t divisor = 1;     // d: the resampler's divisor
  bool low_rate_bypass = false; // host rate below 32 kHz: never run
};

// d from the rate class; e = the factor (1 below 2), doubled once when
// e·R/d stays under 44 kHz; below 32 kHz the channel is built for 96 kHz.
constexpr InternalRate choose_internal_rate(double host_rate, std::uint8_t factor) noexcept {
  InternalRate r;
  r.divisor = static_cast<std::uint8_t>(rate_class_divisor(host_rate));
  r.factor = factor < 2 ? 1 : factor;
  if (r.factor * host_rate / r.divisor < 44000.0) r.factor = static_cast<std::uint8_t>(r.factor * 2);
  r.low_rate_bypass = host_rate < kLowestRunRate;
  r.rate = r.low_rate_bypass ? 96000.0 : r.factor * host_rate / r.divisor;
  return r;
}

// The effective factor e alone.
constexpr std::uint8_t internal_oversampling_factor(double host_rate, std::uint8_t factor) noexcept {
  return choose_internal_rate(host_rate, factor).factor;
}

}  // namespace mrq
