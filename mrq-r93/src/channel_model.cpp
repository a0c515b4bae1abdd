/*
 * Builds one equalizer channel and runs it sample by sample. Audio is resampled to the internal
 * rate, passes the input engine, the fitted corrector and the output engine, is resampled back and
 * goes through the transformer, then is mixed with an equally delayed dry signal. new_channel must
 * succeed before any other call; end_channel_block belongs after each block, since it recovers
 * from non-finite states and collects the overload flag. Corrector fits are replaced by the refit
 * code, which shares the corrector, crossfade counter, scratch buffers and pool held in
 * ChannelModel.
 */
#include "mrq_r93/channel_model.hpp"

#include <cmath>

namespace mrq {

using solver::ChannelSection;

namespace {

// The plug-in's engine options: a switch-pattern LU cache of 128 models and
// 32 topology passes per block.
void set_engine_options(solver::BlockEngine& engine) {
  solver::rt_blocks_set_lu_cache(engine, 128);
  solver::rt_blocks_set_max_topology_passes(engine, 32);
}

bool finite_bits(float y) noexcept { return std::isfinite(y); }

}  // namespace

// Each stage is built in signal order, and the first failure is returned with the half-built
// channel discarded. A rate too low for processing still gives a complete channel, marked by
// low_rate_bypass.
base::Result<ChannelModel> new_channel(double host_rate, std::uint8_t factor, const ChannelSettings& settings,
                                       float level) {
  // A rate that is not positive and finite would leave the engines without a time step.
  if (!(std::isfinite(host_rate) && host_rate > 0.0)) return base::fail("model: rate");
  ChannelModel ch;
  ch.internal = choose_internal_rate(host_rate, factor);
  ch.low_rate_bypass = ch.internal.low_rate_bypass;
  const double fs = ch.internal.rate;

  auto circuit = channel_kernel_from_template();
  if (!circuit) return circuit.failure();
  ch.circuit = std::move(*circuit);

  // input section
  const solver::ElabParams k0 = new_channel_kernel(ChannelSection::Input, fs);
  auto input = solver::rt_blocks_new(ch.circuit, k0, solver::m12_block_specs(ChannelSection::Input), 1.0 / fs);
  if (!input) return input.failure();
  ch.input_engine = std::move(*input);
  set_engine_options(ch.input_engine);
  const auto en = solver::rt_blocks_node_index(ch.input_engine, solver::m12_input_net());
  if (!en) return base::fail("model: en");
  ch.en_index = *en;
  // The node's value straight after the build is its rest voltage. The sample loop subtracts it,
  // so the corrector sees only the signal.
  ch.en_dc = ch.input_engine.x[ch.en_index];

  // corrector: the channel's own solver makes the first fit
  auto solver_circuit = channel_kernel_from_template();
  if (!solver_circuit) return solver_circuit.failure();
  ch.refit_solver.circuit = std::move(*solver_circuit);
  auto fit = build_corrector_model(ch.refit_solver, RefitRequest{fs, settings});
  if (!fit) return fit.failure();
  ch.corrector = std::make_unique<CorrectorModel>(std::move(*fit));

  // output section at the given level
  ch.output_kernel = new_channel_kernel(ChannelSection::Output, fs);
  solver::ElabParams kl = clone_channel_kernel(ch.output_kernel);
  // The potentiometer runs against the level: level 0.8 puts it at 0.2. set_level_pot applies the
  // same reversal.
  solver::m12_set_level_pot(kl, 1.0 - static_cast<double>(level));
  const auto& out_specs = solver::m12_block_specs(ChannelSection::Output);
  auto output = solver::rt_blocks_new(ch.circuit, kl, out_specs, 1.0 / fs);
  if (!output) return output.failure();
  ch.output_engine = std::move(*output);
  set_engine_options(ch.output_engine);
  const auto plus = solver::rt_blocks_node_index(ch.output_engine, solver::m12_out_plus_net());
  const auto minus = solver::rt_blocks_node_index(ch.output_engine, solver::m12_out_minus_net());
  if (!plus || !minus) return base::fail("model: out");
  ch.out_plus_index = *plus;
  ch.out_minus_index = *minus;
  // The rest difference between the two output nodes, taken out of every output sample so that
  // silence gives zero.
  ch.out_offset = ch.output_engine.x[*plus] - ch.output_engine.x[*minus];
  // Level moves write the potentiometer's elements directly: the same values
  // an elaboration would give, without elaborating on the audio thread.
  auto binding = solver::rt_blocks_bind_value(ch.output_engine, ch.circuit, kl, out_specs, solver::m12_level_pot());
  if (!binding) return binding.failure();
  ch.level_binding = std::move(*binding);

  // resampler, transformer, buffers
  ch.resampler = new_resampler(ch.internal.factor, ch.internal.divisor);
  ch.resampler_delay = resampler_latency(ch.resampler);
  ch.transformer = new_output_transformer(host_rate, kCircuitScale);
  const std::size_t n = ch.corrector->n;
  // Sized for this state dimension once; installing a refit uses them without allocating, which is
  // why a model of another size is refused there.
  ch.scratch_a.assign(n, 0.0);
  ch.scratch_b.assign(n, 0.0);
  // The dry path waits as long as resampler and transformer together, so fading the power does not
  // mix two shifted copies.
  ch.dry = DryDelay(ch.resampler_delay + transformer_resampler_latency(ch.transformer));
  // Reserved here so that returning a model to the pool later never has to grow the vector.
  ch.pool.reserve(kCorrectorPoolCapacity);

  ch.applied = settings;
  // 15 ms counted in internal steps, not host samples: 720 at 48 kHz, 2880 at 192 kHz.
  ch.crossfade_len = static_cast<std::uint64_t>(std::floor(0.015 * fs));
  ch.level = level;
  // Until the owner clears this, refits are computed inside the request call itself.
  ch.offline = true;
  return ch;
}

// Returns one host sample for each one given, however many internal steps it takes. power_ramp
// fades linearly from the delayed input at 0 to the processed signal at 1.
float process_channel_sample(ChannelModel& ch, float x, bool transformer_on, float power_ramp) noexcept {
  const float dry = ch.dry.push(x);
  ResampleSlots slots{};
  const std::uint32_t count = upsample_step(ch.resampler, x, slots);

  for (std::uint32_t i = 0; i < count; ++i) {
    // input section, driven balanced
    const double u = static_cast<double>(slots[i]) * kCircuitScale;
    // Half the voltage on each leg with opposite signs keeps the full difference u between them.
    solver::rt_blocks_step_ab(ch.input_engine, u * 0.5, u * -0.5);
    const double e = ch.input_engine.x[ch.en_index] - ch.en_dc;

    // corrector, faded from the previous fit after a refit
    double m = solver::modal_step(*ch.corrector, e);
    if (ch.fading_corrector) {
      const double o = solver::modal_step(*ch.fading_corrector, e);
      // r is the old fit's share and falls from 1 towards 0: with 180 of 720 steps left, a quarter
      // is still old. At zero the old model is still stepped, without weight, until the refit code
      // collects it.
      const double r = static_cast<double>(ch.crossfade_left) / static_cast<double>(ch.crossfade_len);
      m = m * (1.0 - r) + o * r;
      if (ch.crossfade_left > 0) --ch.crossfade_left;
    }

    // output section
    solver::rt_blocks_step_ab(ch.output_engine, m, 0.0);
    // Measured before the output section, so neither the level nor the power fade affects the
    // overload lamp.
    ch.led_hit |= std::fabs(m) > kOverloadVolts;
    const double diff = ch.output_engine.x[ch.out_plus_index] - ch.output_engine.x[ch.out_minus_index];
    slots[i] = static_cast<float>((diff - ch.out_offset) / kCircuitScale);
  }

  float y = downsample_step(ch.resampler, slots);
  // The sample is zeroed before the transformer so that a NaN cannot enter its state. The engines
  // are reset only at the end of the block.
  if (!finite_bits(y)) {
    ch.fault = true;
    y = 0.0f;
  }
  const float t = output_transformer_step(ch.transformer, y, transformer_on);
  return dry + (t - dry) * power_ramp;
}

void set_level_pot(ChannelModel& ch, double g) noexcept {
  // Compared with the last level applied, not the last one asked for, so a slow ramp of tiny moves
  // still takes effect: from 0.5, 0.50005 is skipped and 0.50011 is set.
  if (std::fabs(g - ch.level) < 1e-4) return;
  solver::rt_blocks_set_pot(ch.output_engine, ch.level_binding, solver::m12_fader_position(1.0 - g));
  ch.level = g;
}

void reset_channel(ChannelModel& ch) noexcept {
  solver::rt_blocks_reset(ch.input_engine);
  solver::rt_blocks_reset(ch.output_engine);
  solver::modal_reset(*ch.corrector);
  if (ch.fading_corrector) {
    solver::modal_reset(*ch.fading_corrector);
    // The old model gets no weight from here on; it stays in place for recycle_refit_results to
    // collect.
    ch.crossfade_left = 0;
  }
  reset_resampler(ch.resampler);
  reset_output_transformer(ch.transformer);
  ch.dry.reset();
  ch.led_hit = false;
  ch.fault = false;
}

bool end_channel_block(ChannelModel& ch) noexcept {
  // The engines are scanned as well, because a bad state need not have reached the output yet. The
  // reset also clears led_hit, so a faulty block reports no overload.
  if (ch.fault || !solver::rt_blocks_all_finite(ch.input_engine) || !solver::rt_blocks_all_finite(ch.output_engine))
    reset_channel(ch);
  const bool hit = ch.led_hit;
  ch.led_hit = false;
  return hit;
}

std::uint32_t channel_latency(const ChannelModel& ch) noexcept {
  if (ch.low_rate_bypass) return 0;
  return ch.resampler_delay + transformer_resampler_latency(ch.transformer);
}

}  // namespace mrq
