#pragma once
// The equalizer network's fit: the corrector section, set to one channel's
// band gains and switch, built (or updated in place) on the block engine,
// linearised and diagonalised, and accepted only when its impulse response
// matches the circuit's.
#include <array>
#include <cstddef>
#include <optional>

#include "base/result.hpp"
#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/m12.hpp"
#include "solver/modal.hpp"
#include "solver/rt_blocks.hpp"

namespace mrq {

inline constexpr std::size_t kChannelBands = solver::kBandCount;

// What decides a fit (the level does not).
struct ChannelSettings {
  std::array<float, kChannelBands> band_gain_db{};  // -15 .. +15, 31.5 Hz band first
  bool eq_on = true;

  // Float comparison: a NaN gain never equals anything.
  friend bool operator==(const ChannelSettings& a, const ChannelSettings& b) noexcept {
    for (std::size_t i = 0; i < kChannelBands; ++i)
      if (!(a.band_gain_db[i] == b.band_gain_db[i])) return false;
    return a.eq_on == b.eq_on;
  }
};

struct RefitRequest {
  double rate = 0.0;  // Hz, the internal rate of the channel that asks
  ChannelSettings settings;
};

// The equalizer network of one fit, in modal form; moved, never shared.
using CorrectorModel = solver::ModalModel;

// Kept between fits so that a fader move updates the section in place.
struct RefitSolver {
  std::optional<solver::BlockEngine> engine;  // the corrector section, built on the first fit
  solver::Circuit circuit;
  double rate = 0.0;            // Hz, the rate engine was built for
  std::uint64_t sw_index = 0;   // node of the corrector's end net in engine
};

// The channel circuit, parsed afresh.
base::Result<solver::Circuit> channel_kernel_from_template();
// One section's record for an internal rate; with MRQ_SLEDOVACE_PLNE set (to
// anything) the input section's frozen transistors run their full model.
solver::ElabParams new_channel_kernel(solver::ChannelSection section, double internal_rate);
solver::ElabParams clone_channel_kernel(const solver::ElabParams& params);

base::Result<RefitSolver> new_refit_solver();

// The fit's acceptance: relative impulse error diff / max(ref, 1e-9) at
// most 0.001; a NaN error fails.
inline constexpr double kFitTolerance = 1e-3;
inline constexpr std::size_t kFitCheckSamples = 256;
bool fit_accepted(double largest_difference, double largest_reference) noexcept;

// Updates the solver (engine built or updated for the request).
base::Result<CorrectorModel> build_corrector_model(RefitSolver& solver, const RefitRequest& request);

}  // namespace mrq
