#pragma once
// A channel's output transformer: the core model of trafo driven from the
// channel signal, at twice the host rate below 150 kHz (with a resampler of
// its own) and at the host rate from 150 kHz. Switching it in or out
// crossfades against the input delayed by the same latency, so the latency
// never depends on the switch.
#include <array>
#include <cstdint>

#include "mrq_common/resample.hpp"
#include "trafo/core.hpp"

namespace mrq_common {

struct OutputTransformer {
  Resampler resampler;        // Up2 below 150 kHz, Passthrough from it
  trafo::TrafoModel model;    // running core and windings
  trafo::TrafoModel initial_model;  // as built: every restart and reset starts here
  double drive_scale = 1.0;   // volts per unit of the channel signal
  double drive_target = 1.0;  // wanted drive gain
  double drive = 1.0;         // present drive gain
  double drive_coef = 0.0;    // one-pole smoothing, 20 ms at the host rate
  std::array<float, 64> delay_ring{};  // bypass delay, host rate
  std::uint32_t delay_pos = 0;
  std::uint32_t ramp = 0;       // 0 bypass .. 256 transformer
  std::uint32_t run_count = 0;  // host samples run since the last restart (saturating)
  bool was_on = false;          // ran at the previous host sample
  bool first_step = true;       // the next step takes the switch without a fade
};

inline constexpr std::uint32_t kTransformerRampSteps = 256;

// For host rate `host_rate` Hz and `drive_scale` volts per unit (the circuit scale).
OutputTransformer new_output_transformer(double host_rate, double drive_scale);

// The wanted drive gain (10^(dB/20)), positive and finite; reached with a 20 ms glide.
void set_transformer_drive(OutputTransformer& t, double target) noexcept;

// One host sample: the transformer's output, its delayed bypass, or a crossfade.
float output_transformer_step(OutputTransformer& t, float y, bool on) noexcept;

// Latency in host samples: 30 below 150 kHz, 0 from it.
std::uint32_t transformer_resampler_latency(const OutputTransformer& t) noexcept;

// Back to the built state; the drive jumps to its target.
void reset_output_transformer(OutputTransformer& t) noexcept;

}  // namespace mrq_common
