#pragma once
// One simulated channel: host sample in, host sample out.
//
//   host x ─ dry delay ────────────────────────────────────────────┐
//        └ up-sample ─ input section (±u/2) ─ corrector (modal) ─  │
//          output section ─ down-sample ─ transformer ─ mix by power ramp
//
// The input and output sections run on the block engine, the linear
// equalizer network between them as a fitted modal model that refits
// replace (refit_protocol.hpp). Single-threaded: built on one thread, then
// run by the one that runs the audio.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "mrq_r93/chain_parts.hpp"
#include "mrq_r93/dry_delay.hpp"
#include "mrq_r93/equalizer_fit.hpp"
#include "mrq_r93/rate_rules.hpp"
#include "solver/rt_update.hpp"

namespace mrq {

using CorrectorBox = std::unique_ptr<CorrectorModel>;

inline constexpr std::size_t kCorrectorPoolCapacity = 8;
// The equalizer network's output beyond this (V) marks an overload.
inline constexpr double kOverloadVolts = 6.71;

struct ChannelModel {
  solver::BlockEngine input_engine;
  solver::BlockEngine output_engine;
  RefitSolver refit_solver;       // fits made inside the process call, and the first
  solver::Circuit circuit;        // both engines' circuit
  solver::ElabParams output_kernel;        // the output section's record, level unset
  solver::RtValueBinding level_binding;    // the level potentiometer in output_engine

  // corrector and its refits
  CorrectorBox corrector;
  CorrectorBox fading_corrector;  // the previous one while it fades out
  std::uint64_t crossfade_left = 0;  // internal samples
  std::uint64_t crossfade_len = 0;   // ⌊0.015 × internal_rate⌋
  std::optional<ChannelSettings> stash_settings;  // a result that arrived during a crossfade
  CorrectorBox stash;
  std::vector<CorrectorBox> pool;  // spares to free off the audio thread, capacity 8
  std::vector<double> scratch_a;   // n: state carry-over
  std::vector<double> scratch_b;   // n: its work space

  DryDelay dry;
  Resampler resampler;
  OutputTransformer transformer;
  InternalRate internal;
  std::uint64_t en_index = 0;  // input section's end net in input_engine
  double en_dc = 0.0;          // its DC value, V
  std::uint64_t out_plus_index = 0;
  std::uint64_t out_minus_index = 0;
  double out_offset = 0.0;     // out+ − out− at DC, V
  double level = 0.0;          // the level last written
  std::uint32_t resampler_delay = 0;

  ChannelSettings applied;
  std::optional<ChannelSettings> pending;
  std::optional<ChannelSettings> last_failed;
  bool low_rate_bypass = false;
  bool led_hit = false;
  bool fault = false;
  bool offline = true;

  double internal_rate() const noexcept { return internal.rate; }
};

// Builds a channel for a host rate and oversampling factor (1, 2, 4), with
// its first fit. Errors: "model: rate" for a host rate that is not positive
// and finite, the netlist's, the engines', "model: en",
// "model: out", the fit's.
base::Result<ChannelModel> new_channel(double host_rate, std::uint8_t factor, const ChannelSettings& settings,
                                      float level);

// One host sample through the channel; p: power ramp 0..1.
float process_channel_sample(ChannelModel& ch, float x, bool transformer_on, float power_ramp) noexcept;

// Writes 1 − g into the level potentiometer when g moved by 1e-4 or more.
void set_level_pot(ChannelModel& ch, double g) noexcept;

// Back to the DC state; refit bookkeeping stays.
void reset_channel(ChannelModel& ch) noexcept;

// After a block: reset on a fault or a non-finite node. Returns the block's
// overload mark (false after a reset) and clears it.
bool end_channel_block(ChannelModel& ch) noexcept;

// Host samples of the resampler and the transformer's resampler.
std::uint32_t channel_latency(const ChannelModel& ch) noexcept;

}  // namespace mrq
