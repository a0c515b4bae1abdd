#include "mrq_common/xfmr.hpp"

#include <cassert>
#include <cmath>

#include "trafo/params.hpp"

namespace mrq_common {
namespace {

constexpr double kHighRate = 150000.0;  // from here the core runs at the host rate
constexpr double kSourceR = 2000.0;     // ohm, the stage driving the primary

void restart(OutputTransformer& t, bool run) noexcept {
  t.model = t.initial_model;
  reset_resampler(t.resampler);
  t.run_count = 0;
  t.was_on = run;
}

}  // namespace

OutputTransformer new_output_transformer(double host_rate, double drive_scale) {
  OutputTransformer t;
  const bool high = host_rate >= kHighRate;
  t.resampler = high ? new_resampler(1, 1) : new_resampler(2, 1);
  const double factor = high ? 1.0 : 2.0;
  t.model = trafo::new_trafo_model(trafo::trafo_builtin_params(true), 1.0 / (factor * host_rate), kSourceR);
  t.initial_model = t.model;
  t.drive_scale = drive_scale;
  t.drive_coef = 1.0 - std::exp(-1.0 / (0.02 * host_rate));
  return t;
}

void set_transformer_drive(OutputTransformer& t, double target) noexcept {
  assert(target > 0 && std::isfinite(target) && "transformer drive must be positive and finite");
  t.drive_target = target;
}

float output_transformer_step(OutputTransformer& t, float y, bool on) noexcept {
  // bypass: y delayed by exactly the transformer's latency
  const std::uint32_t d = transformer_resampler_latency(t);
  constexpr auto ring = static_cast<std::uint32_t>(std::tuple_size_v<decltype(t.delay_ring)>);
  t.delay_ring[t.delay_pos] = y;
  const float u = t.delay_ring[(t.delay_pos + ring - d) % ring];
  t.delay_pos = (t.delay_pos + 1) % ring;

  // the state at start or after a reset is taken without a fade
  if (t.first_step) {
    t.first_step = false;
    t.was_on = false;
    t.ramp = on ? kTransformerRampSteps : 0;
  }

  // switch: after a restart the ramp waits until the resampler's memory is
  // filled with the new signal, then rises; off fades out while still running
  bool run;
  if (on) {
    run = true;
    if (!t.was_on) restart(t, run);
    if (t.ramp < kTransformerRampSteps && t.run_count >= 2 * d) ++t.ramp;
  } else {
    run = t.ramp != 0;
    if (t.ramp == 0 || t.was_on)
      t.was_on = run;
    else
      restart(t, run);
    if (t.ramp > 0) --t.ramp;
  }
  if (!run) return u;

  ResampleSlots slots{};
  const std::uint32_t count = upsample_step(t.resampler, y, slots);
  if (t.drive != t.drive_target) {
    const double diff = t.drive - t.drive_target;
    t.drive = std::fabs(diff) < 1e-6 ? t.drive_target : t.drive - diff * t.drive_coef;
  }
  const double gain = t.drive * t.drive_scale;
  for (std::uint32_t i = 0; i < count; ++i)
    slots[i] = static_cast<float>(trafo::trafo_model_step(t.model, slots[i] * gain) / gain);
  const float w = downsample_step(t.resampler, slots);
  if (t.run_count < UINT32_MAX) ++t.run_count;

  const double x = static_cast<double>(t.ramp) / kTransformerRampSteps;
  const double p = x * x * (3.0 - 2.0 * x);
  if (p >= 1.0) return w;
  return static_cast<float>(u + p * (w - u));
}

std::uint32_t transformer_resampler_latency(const OutputTransformer& t) noexcept {
  return resampler_latency(t.resampler);
}

void reset_output_transformer(OutputTransformer& t) noexcept {
  t.model = t.initial_model;
  reset_resampler(t.resampler);
  t.drive = t.drive_target;
  t.delay_ring.fill(0.0f);
  t.delay_pos = 0;
  t.ramp = 0;
  t.run_count = 0;
  t.was_on = false;
  t.first_step = true;
}

}  // namespace mrq_common
