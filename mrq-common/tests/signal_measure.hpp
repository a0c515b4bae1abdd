#pragma once
// Small measuring helpers for the signal-chain tests.
#include <cmath>
#include <complex>
#include <numbers>
#include <span>

namespace mrq_common::testing {

// Peak amplitude of the component at `cycles_per_sample` over x (a whole
// number of cycles long, so the single-bin DFT is exact for a sine).
inline double tone_amplitude(std::span<const float> x, double cycles_per_sample) {
  std::complex<double> acc = 0;
  for (std::size_t k = 0; k < x.size(); ++k)
    acc += static_cast<double>(x[k]) *
           std::polar(1.0, -2.0 * std::numbers::pi * cycles_per_sample * static_cast<double>(k));
  return 2.0 * std::abs(acc) / static_cast<double>(x.size());
}

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace mrq_common::testing
