#pragma once
// Host rate <-> a channel's internal rate: a chain of one or two half-band
// FIR stages (Kaiser-windowed sinc, designed once at construction), stepped
// once per host sample in single precision.
//
// Per host sample, without exception: one upsample_step, the caller
// processes the returned internal samples in order and writes each result
// back into its slot, then one downsample_step on the same array.
#include <array>
#include <cstdint>
#include <vector>

namespace mrq_common {

// One half-band low-pass of 4n - 1 taps (centre 0.5, every other even offset
// zero), used both to interpolate by 2 and to decimate by 2.
struct HalfbandStage {
  std::uint32_t n = 0;           // coefficient pairs
  std::vector<float> taps;       // size n: offsets -(2n-1), -(2n-3), ..., -1
  std::vector<float> interp;     // size 2n: interpolation input history
  std::uint32_t interp_pos = 0;
  std::vector<float> even;       // size n + 1: older sample of each decimated pair
  std::uint32_t even_pos = 0;
  std::vector<float> odd;        // size 2n + 1: newer sample of each decimated pair
  std::uint32_t odd_pos = 0;
};

// Modified Bessel function of the first kind, order 0, by its power series.
double bessel_i0(double x) noexcept;

// Designs the stage with n coefficient pairs and Kaiser parameter beta
// (n >= 1); allocates its zero-filled rings.
HalfbandStage design_halfband(std::uint32_t n, double beta);

// One sample in, two out at twice the rate, older first.
std::array<float, 2> halfband_interpolate(HalfbandStage& stage, float x) noexcept;
// Two samples in (older, newer), one out at half the rate.
float halfband_decimate(HalfbandStage& stage, float older, float newer) noexcept;

enum class ResamplerKind : std::uint8_t {
  Passthrough,  // internal rate = host rate
  Up2,          // 2 x host: s1
  Up4,          // 4 x host: s1 next to the host, s2 next to the internal rate
  Down2,        // host / 2: s1
  Down4,        // host / 4: s1 next to the internal rate, s2 next to the host
};

// Internal-rate samples of one host sample: up to four, in time order.
using ResampleSlots = std::array<float, 4>;

struct Resampler {
  ResamplerKind kind = ResamplerKind::Passthrough;
  HalfbandStage s1;  // n = 15, next to the lower of the two rates (unused by Passthrough)
  HalfbandStage s2;  // n = 6, next to the higher rate (Up4 and Down4 only)
  // Down2 / Down4: host samples gathered toward the next internal sample.
  std::array<float, 4> acc{};
  std::uint32_t acc_count = 0;
  // Down2 / Down4: host-rate samples interpolated from the last internal sample.
  std::array<float, 4> held{};
  std::uint32_t held_count = 0;
  bool produced = false;  // the last upsample_step produced an internal sample
};

// Resampler from the host rate to host * multiplier / divisor.
Resampler new_resampler(std::uint8_t multiplier, std::uint8_t divisor);
// Oversampling only: 2 -> Up2, 4 -> Up4, anything else -> Passthrough.
Resampler new_resampler_for_factor(std::uint8_t factor);

// Writes 0, 1, 2 or 4 internal-rate samples into out and returns how many.
std::uint32_t upsample_step(Resampler& r, float x, ResampleSlots& out) noexcept;
// The host-rate sample from the processed slots of the same host sample.
float downsample_step(Resampler& r, const ResampleSlots& in) noexcept;

// Latency of the path there and back, in host samples.
std::uint32_t resampler_latency(const Resampler& r) noexcept;

// Clears every filter memory (write positions stay).
void reset_resampler(Resampler& r) noexcept;

}  // namespace mrq_common
