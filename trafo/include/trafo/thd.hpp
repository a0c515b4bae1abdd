#pragma once
// Harmonic distortion of the transformer model driven by a sine.
#include <array>

#include "trafo/params.hpp"

namespace trafo {

struct ThdResult {
  std::array<double, 12> harmonics{};  // peak amplitudes of harmonics 0..11, V (0 and those >= fs/2 are 0)
  double gain_db = 0;                  // fundamental out over peak in
  double thd_percent = 0;              // harmonics 2..11 over the fundamental
};

// Drives a fresh model with a sine of `rms` volts near `freq` (a whole number
// of samples per period at `sample_rate`), lets it settle for whole periods
// covering `settle_s`, then analyses 8 periods. Needs freq <= 2 sample_rate.
ThdResult measure_thd(const TrafoParams& params, double source_r, double rms, double freq,
                      double sample_rate, double settle_s);

}  // namespace trafo
