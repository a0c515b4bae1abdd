#pragma once
// The parts around a channel's circuit: the resampler between host and
// internal rate, and the output transformer at host rate.
//
// Interim stand-ins until the shared resampler and transformer land: the
// resampler passes the host rate through (any other ratio is refused at
// build), the transformer is its own bypass with no latency.
#include <array>
#include <cstdint>
#include <optional>

namespace mrq {

using ResampleSlots = std::array<float, 4>;

struct Resampler {
  std::uint8_t multiplier = 1;
  std::uint8_t divisor = 1;
};

// None for a ratio the stand-in cannot run.
inline std::optional<Resampler> make_resampler(std::uint8_t multiplier, std::uint8_t divisor) {
  if (multiplier != divisor) return std::nullopt;
  return Resampler{multiplier, divisor};
}
inline std::uint32_t upsample_step(Resampler&, float x, ResampleSlots& out) noexcept {
  out[0] = x;
  return 1;
}
inline float downsample_step(Resampler&, const ResampleSlots& in) noexcept { return in[0]; }
inline std::uint32_t resampler_latency(const Resampler&) noexcept { return 0; }
inline void reset_resampler(Resampler&) noexcept {}

struct OutputTransformer {
  double drive = 1.0;
};
inline OutputTransformer make_output_transformer(double /*host_rate*/, double /*scale*/) { return {}; }
inline float output_transformer_step(OutputTransformer&, float x, bool /*on*/) noexcept { return x; }
inline void set_transformer_drive(OutputTransformer& t, double gain) noexcept { t.drive = gain; }
inline std::uint32_t transformer_resampler_latency(const OutputTransformer&) noexcept { return 0; }
inline void reset_output_transformer(OutputTransformer&) noexcept {}

}  // namespace mrq
