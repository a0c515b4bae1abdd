/*
 * Fades audio channels to exact zeros once the input has been silent for over two seconds and the
 * output is quiet. The SilenceTail carries the silence count and fade position between calls, so
 * blocks must arrive in stream order.
 */
#include "mrq_common/ticho.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/num.hpp"

namespace mrq_common {
namespace {

constexpr float kLoud = 1e-5f;        // at or above: the tail is not quiet yet
constexpr float kNegligible = 1e-10f;  // below everywhere: the block is zeroed

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) noexcept {
  // Compared before adding, since the sum itself would wrap.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Every sample below `level` in magnitude (a non-finite one is not).
bool all_below(std::span<const std::span<float>> channels, float level) noexcept {
  for (std::span<float> c : channels)
    for (float x : c)
      if (!(std::fabs(x) < level)) return false;
  return true;
}

void zero_all(std::span<const std::span<float>> channels) noexcept {
  for (std::span<float> c : channels) std::fill(c.begin(), c.end(), 0.0f);
}

}  // namespace

void silence_tail(SilenceTail& tail, std::span<const std::span<float>> channels, bool input_silent,
                  double sample_rate) noexcept {
  if (!input_silent) {
    tail.quiet_samples = 0;
    tail.fade_pos = 0;
    return;
  }
  // Without channels the maximum would survive the loop and be counted, hence 0.
  std::size_t n = channels.empty() ? 0 : std::numeric_limits<std::size_t>::max();
  for (std::span<float> c : channels) n = std::min(n, c.size());
  tail.quiet_samples = add_saturating(tail.quiet_samples, n);

  // The count includes this block: at 48 kHz, 96000 still waits, 96480 fades from the block's
  // first sample.
  if (tail.quiet_samples > base::saturating_cast<std::uint64_t>(std::floor(2.0 * sample_rate))) {
    if (!all_below(channels, kLoud)) {
      // The count stays, so the next quiet block fades at once from gain 1.
      tail.fade_pos = 0;
    } else {
      // smoothstep from 1 down to 0 over 0.1 s, continued across blocks
      const double h = static_cast<double>(tail.fade_pos);
      const double len = base::max_num(0.1 * sample_rate, 1.0);
      if (len > h) {
        for (std::span<float> c : channels)
          for (std::size_t i = 0; i < n; ++i) {
            // At 48 kHz len is 4800; position 2400 gives t = 0.5 and gain 0.5.
            const double t = base::clamp_keep_nan(1.0 - (h + static_cast<double>(i)) / len, 0.0, 1.0);
            c[i] *= static_cast<float>(t * t * (3.0 - 2.0 * t));
          }
      } else {
        zero_all(channels);
      }
      tail.fade_pos = add_saturating(tail.fade_pos, n);
    }
  }
  // Also applies before the two seconds are up.
  if (all_below(channels, kNegligible)) zero_all(channels);
}

}  // namespace mrq_common
