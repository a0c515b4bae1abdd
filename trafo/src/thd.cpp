/*
 * Steps a transformer model through a settling run and then a recorded run of one continuous sine,
 * and correlates the record with cosines and sines at multiples of the fundamental. Gain and
 * distortion follow from those amplitudes.
 */
#include "trafo/thd.hpp"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "base/num.hpp"
#include "trafo/core.hpp"

namespace trafo {

ThdResult measure_thd(const TrafoParams& params, double source_r, double rms, double freq,
                      double sample_rate, double settle_s) {
  TrafoModel model = new_trafo_model(params, 1.0 / sample_rate, base::max_num(source_r, 0.0));
  // Rounding shifts the tone actually driven: 7000 Hz at 96000 gives 14 samples, about 6857 Hz.
  const auto period = base::saturating_cast<std::int64_t>(std::round(sample_rate / freq));
  assert(period >= 1 && "measure_thd: the frequency must be at most twice the sample rate");
  const double peak = rms * std::numbers::sqrt2;
  const double two_pi = 2.0 * std::numbers::pi;
  // One period beyond the whole ones: 0.5 s of 20 Hz at 96000 is 48000 / 4800 + 1 = 11 periods.
  const std::int64_t settle =
      period * (base::saturating_cast<std::int64_t>(std::floor(settle_s * sample_rate)) / period + 1);
  const std::int64_t count = 8 * period;

  std::int64_t n = 0;
  for (; n < settle; ++n) trafo_model_step(model, peak * std::sin(two_pi * static_cast<double>(n) / static_cast<double>(period)));
  std::vector<double> y(static_cast<std::size_t>(count));
  for (std::int64_t q = 0; q < count; ++q, ++n)
    y[q] = trafo_model_step(model, peak * std::sin(two_pi * static_cast<double>(n) / static_cast<double>(period)));

  ThdResult r;
  const double c = static_cast<double>(period);
  for (int j = 1; j < 12 && j * sample_rate / c < sample_rate / 2; ++j) {
    double re = 0, im = 0;
    // Whole periods make the harmonics orthogonal, so no window is needed.
    for (std::int64_t q = 0; q < count; ++q) {
      const double phase = two_pi * j * static_cast<double>(q) / c;
      re += y[q] * std::cos(phase);
      im += y[q] * std::sin(phase);
    }
    r.harmonics[j] = 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(count);
  }
  // Keeps the divisor and logarithm off zero when the fundamental was skipped, as with a period of
  // 2.
  const double a1 = base::max_num(r.harmonics[1], 1e-300);
  r.gain_db = 20.0 * std::log10(a1 / peak);
  double sum = 0;
  for (int j = 2; j < 12; ++j) sum += (r.harmonics[j] / a1) * (r.harmonics[j] / a1);
  r.thd_percent = 100.0 * std::sqrt(sum);
  return r;
}

}  // namespace trafo
