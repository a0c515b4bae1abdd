/*
 * Builds a left and a right channel model from the parameters and runs audio through them in
 * place, sample by sample, with level, stereo link and power changes ramped. Corrector refits
 * travel in a loop: queue_refits collects what the channels request, on_refit_result gives an
 * answer to the channels still waiting for it, and hand_back_refit_results empties the pools into
 * the caller's dispose callback. A request that gets no usable answer has to end in
 * on_refit_failed or forget_refit_request. Ramp positions and the level counter live in
 * CircuitModel, so they carry on from one block to the next.
 */
#include "mrq/circuit_model.hpp"

#include <cmath>
#include <limits>

#include "mrq_r93/refit_protocol.hpp"

namespace mrq {

ChannelSettings channel_settings_from_params(const ChannelParams& p) noexcept {
  ChannelSettings s;
  for (std::size_t i = 0; i < kChannelBands; ++i) s.band_gain_db[i] = p.band[i].value();
  s.eq_on = p.eq_on.value();
  return s;
}

// In Link mode channel 1 reads the left group too, so the right group's bands, level and switch
// have no effect on the settings chosen here.
const ChannelParams& params_for_channel(const EqParams& p, std::size_t channel) noexcept {
  if (channel == 0 || p.mode.value() == StereoMode::Link) return p.l;
  return p.r;
}

base::Result<std::unique_ptr<CircuitModel>> new_circuit_model(double host_rate, std::uint8_t factor,
                                                              const EqParams& params) {
  auto left = new_channel(host_rate, factor, channel_settings_from_params(params.l), params.l.level.value());
  if (!left) return left.failure();
  const ChannelParams& q = params_for_channel(params, 1);
  auto right = new_channel(host_rate, factor, channel_settings_from_params(q), q.level.value());
  if (!right) return right.failure();
  auto m = std::make_unique<CircuitModel>(CircuitModel{std::move(*left), std::move(*right)});
  m->host_rate = host_rate;
  m->level_interval = level_update_interval(host_rate);
  // NaN means no position yet: the first ramp_toward call then takes the target at once, so a new
  // model starts settled instead of gliding in from zero.
  m->link_blend = std::numeric_limits<double>::quiet_NaN();
  // A full move from 0 to 1 takes 50 ms. At 48000 Hz the step is 1/2400 per sample.
  m->link_step = 1.0 / (0.05 * host_rate);
  m->power_ramp = std::numeric_limits<float>::quiet_NaN();
  // The power ramp takes 10 ms, which is 480 samples at 48000 Hz.
  m->power_step = static_cast<float>(1.0 / (0.01 * host_rate));
  m->factor = factor;
  return m;
}

namespace {

// Moves toward the target by step and stops there; NaN takes the target.
template <class T>
T ramp_toward(T value, T target, T step) noexcept {
  if (std::isnan(value)) return target;
  if (value < target) return value + step < target ? value + step : target;
  if (value > target) return value - step > target ? value - step : target;
  return value;
}

void free_pool(ChannelModel& ch) noexcept { ch.pool.clear(); }

}  // namespace

// With advance_smoothers false the level smoothers are read but not moved, so a second model can
// run over the same block and parameters without stepping them twice. Such a run leaves the meter
// dark as well.
void process_channels(CircuitModel& m, EqParams& params, std::span<float* const> buffers, std::uint32_t frames,
                      LedMeter* meter, bool advance_smoothers) noexcept {
  const std::size_t k = buffers.size();
  // A bypassed model leaves the buffers as they came and moves neither ramps nor smoothers.
  if (k == 0 || m.left.low_rate_bypass) return;
  // Channels past the second are not touched and pass through unchanged.
  const std::size_t c = k < 2 ? k : 2;

  // transformer drive from the saturation choice
  const double drive = std::pow(10.0, transformer_drive_db(params.xsat.index()) / 20.0);
  // Decibels become an amplitude factor: choice 2 gives 6 dB, and 10^(6/20) is about 1.995.
  set_transformer_drive(m.left.transformer, drive);
  set_transformer_drive(m.right.transformer, drive);

  recycle_refit_results(m.left);
  recycle_refit_results(m.right);
  // Offline, refits are fitted inside queue_refits, so the callback has nothing to do, and the
  // pools are freed on the spot instead of being handed back.
  if (m.left.offline || m.right.offline) {
    auto ignore = [](RefitAsk) noexcept {};
    queue_refits(m, params, c, ignore);
    free_pool(m.left);
    free_pool(m.right);
  }

  const bool xfmr = params.xfmr.value();
  const bool power = params.power.value();
  const double blend_target = params.mode.value() == StereoMode::Stereo ? 1.0 : 0.0;
  const float power_target = power ? 1.0f : 0.0f;
  for (std::uint32_t j = 0; j < frames; ++j) {
    // levels, blend and power ramp
    const double gl = advance_smoothers ? params.l.level.next_smoothed() : params.l.level.smoothed();
    // The right smoother is stepped for mono and linked input too, so it stays in time with the
    // left one.
    const double gr = advance_smoothers ? params.r.level.next_smoothed() : params.r.level.smoothed();
    m.link_blend = ramp_toward(m.link_blend, blend_target, m.link_step);
    // The pots are set once per level_interval samples. The counter survives the end of a block,
    // so the spacing does not depend on the host's block size.
    if (m.level_counter == 0) {
      set_level_pot(m.left, gl);
      // A blend of 0 gives the left level and 1 the right one. With 0.5 on the left, 0.7 on the
      // right and a blend of 0.5, the pot gets 0.6.
      if (k >= 2) set_level_pot(m.right, gl + (gr - gl) * m.link_blend);
    }
    m.level_counter = (m.level_counter + 1) % m.level_interval;
    m.power_ramp = ramp_toward(m.power_ramp, power_target, m.power_step);

    // the channels
    for (std::size_t ch = 0; ch < c; ++ch) {
      float& s = buffers[ch][j];
      s = process_channel_sample(m.channel(ch), s, xfmr, m.power_ramp);
    }
  }

  for (std::size_t ch = 0; ch < (k >= 2 ? 2u : 1u); ++ch) {
    // Called before the conditions are tested, so each channel's block is closed even when no
    // light may be shown.
    const bool hit = end_channel_block(m.channel(ch));
    if (hit && advance_smoothers && power && meter) meter->light(static_cast<int>(ch));
  }
}

void queue_refits(CircuitModel& m, const EqParams& params, std::size_t count, Callback<RefitAsk> ask) {
  RefitAsk asks[2];
  std::size_t n = 0;
  const std::size_t c = count < 2 ? count : 2;
  for (std::size_t ch = 0; ch < c; ++ch) {
    const ChannelSettings s = channel_settings_from_params(params_for_channel(params, ch));
    const std::optional<RefitRequest> r = request_channel_refit(m.channel(ch), s);
    if (!r) continue;
    // Link mode: both channels want the same fit, one serves both
    if (n > 0 && asks[0].request.rate == r->rate && asks[0].request.settings == r->settings) {
      asks[0].for_both = true;
      continue;
    }
    // A request that differs in rate or settings gets its own entry, so two entries are the most
    // that can arise.
    asks[n++] = RefitAsk{*r, false};
  }
  // Sent only after both channels were looked at, because the second one may still set for_both on
  // the first entry.
  for (std::size_t i = 0; i < n; ++i) ask(asks[i]);
}

// Each box's ownership moves to dispose, so the caller decides where the memory is freed. The
// pools are empty afterwards.
void hand_back_refit_results(CircuitModel& m, Callback<CorrectorBox> dispose) noexcept {
  for (ChannelModel* ch : {&m.left, &m.right}) {
    while (!ch->pool.empty()) {
      recycle_refit_results(*ch);
      CorrectorBox last = std::move(ch->pool.back());
      ch->pool.pop_back();
      dispose(std::move(last));
    }
  }
}

void on_refit_result(CircuitModel& m, const RefitRequest& q, CorrectorBox fit, CorrectorBox twin,
                     Callback<CorrectorBox> dispose) {
  const bool l = refit_result_matches(m.left, q);
  const bool r = refit_result_matches(m.right, q);
  if (l && r && twin) {
    // Whatever box apply_refit_result gives back is passed on to dispose rather than destroyed
    // here.
    if (CorrectorBox spare = apply_refit_result(m.left, q.settings, std::move(fit))) dispose(std::move(spare));
    if (CorrectorBox spare = apply_refit_result(m.right, q.settings, std::move(twin))) dispose(std::move(spare));
    return;
  }
  // Without a copy, two channels waiting for these settings asked each on
  // its own and a second answer follows: this one serves the left, the next
  // the right, instead of a copy allocated here on the audio thread.
  if (l || r) {
    if (CorrectorBox spare = apply_refit_result(l ? m.left : m.right, q.settings, std::move(fit)))
      dispose(std::move(spare));
  } else {
    // Neither channel waits for this request any more, for example after its pending entry was
    // cleared.
    dispose(std::move(fit));
  }
  // Reached with a twin when fewer than two channels matched, so the extra copy has no taker.
  if (twin) dispose(std::move(twin));
}

void on_refit_failed(CircuitModel& m, const RefitRequest& q) noexcept {
  mark_refit_failed(m.left, q);
  mark_refit_failed(m.right, q);
}

// Clearing the pending entry lets the channel ask again. A channel waiting for a different request
// keeps its own.
void forget_refit_request(CircuitModel& m, const RefitRequest& q) noexcept {
  for (ChannelModel* ch : {&m.left, &m.right})
    if (refit_result_matches(*ch, q)) ch->pending.reset();
}

// The left channel's latency stands for the pair, as both are built with the same rate and factor.
// The bool has no influence.
std::uint32_t model_latency(const CircuitModel& m, bool) noexcept { return channel_latency(m.left); }

void reset_circuit_model(CircuitModel& m) noexcept {
  reset_channel(m.left);
  reset_channel(m.right);
  // A zero counter makes the next sample set the level pots, and the NaN ramps take their targets
  // on that sample, so nothing glides over from before the reset.
  m.level_counter = 0;
  m.power_ramp = std::numeric_limits<float>::quiet_NaN();
  m.link_blend = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace mrq
