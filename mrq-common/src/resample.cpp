/*
 * Changes the sample rate by 2 or 4 with half-band filters, one host sample per call.
 * upsample_step turns a host sample into internal-rate samples (two or four when raising the rate,
 * none or one when lowering it), and downsample_step brings them back to one host sample. The
 * calls have to alternate in that order, because when lowering the rate the second relies on the
 * flag and count the first leaves in the Resampler. Memory is allocated when a resampler is made,
 * not in the steps.
 */
#include "mrq_common/resample.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace mrq_common {
namespace {

// The first stage works between the two lowest rates, where the transition band is narrowest, so
// it gets more taps than the second. Both counts also set the latency.
constexpr std::uint32_t kS1Pairs = 15;
constexpr std::uint32_t kS2Pairs = 6;
constexpr double kBeta = 8.0;

// Moves the write position one slot down (0 wraps to the last) and stores x
// there: the sample written k writes ago then sits at (pos + k) mod size.
inline void ring_write(std::vector<float>& ring, std::uint32_t& pos, float x) noexcept {
  // pos is unsigned, so the wrap has to come before the subtraction. With four slots, 0 becomes 4
  // and then 3.
  pos = (pos == 0 ? static_cast<std::uint32_t>(ring.size()) : pos) - 1;
  ring[pos] = x;
}

inline float ring_at(const std::vector<float>& ring, std::uint32_t pos, std::uint32_t k) noexcept {
  // A single subtraction stands in for the modulo, so k has to be below the ring size.
  const std::uint32_t i = pos + k;
  const auto size = static_cast<std::uint32_t>(ring.size());
  return ring[i >= size ? i - size : i];
}

void clear_stage(HalfbandStage& s) noexcept {
  // The write positions stay as they are: in a ring of zeros any start is equivalent.
  std::fill(s.interp.begin(), s.interp.end(), 0.0f);
  std::fill(s.even.begin(), s.even.end(), 0.0f);
  std::fill(s.odd.begin(), s.odd.end(), 0.0f);
}

// Four host-rate samples of two cascaded interpolations: lo (internal) -> hi.
inline void interpolate_4(HalfbandStage& lo, HalfbandStage& hi, float x, float* out) noexcept {
  const auto a = halfband_interpolate(lo, x);
  // a[0] is the earlier sample and has to enter the second stage first, since each call advances
  // its history.
  const auto b01 = halfband_interpolate(hi, a[0]);
  const auto b23 = halfband_interpolate(hi, a[1]);
  out[0] = b01[0];
  out[1] = b01[1];
  out[2] = b23[0];
  out[3] = b23[1];
}

// One sample of two cascaded decimations: four samples at hi -> one at lo.
inline float decimate_4(HalfbandStage& lo, HalfbandStage& hi, const float* x) noexcept {
  const float first = halfband_decimate(hi, x[0], x[1]);
  const float second = halfband_decimate(hi, x[2], x[3]);
  return halfband_decimate(lo, first, second);
}

Resampler make(ResamplerKind kind) {
  Resampler r;
  r.kind = kind;
  if (kind != ResamplerKind::Passthrough) r.s1 = design_halfband(kS1Pairs, kBeta);
  if (kind == ResamplerKind::Up4 || kind == ResamplerKind::Down4) r.s2 = design_halfband(kS2Pairs, kBeta);
  return r;
}

}  // namespace

// Modified Bessel function I0 from its power series. Each term comes from the one before by a
// factor (x/2/i)^2, so no factorial is formed: for x = 2 the terms are 1, 1, 0.25, 0.0278 and so
// on. The loop ends once a term is too small to change the sum, or after 49 steps.
double bessel_i0(double x) noexcept {
  const double half = x / 2.0;
  double term = 1.0;
  double sum = 1.0;
  for (int i = 1; i <= 49; ++i) {
    const double f = half / i;
    term *= f * f;
    sum += term;
    if (term < sum * 1e-18) break;
  }
  return sum;
}

HalfbandStage design_halfband(std::uint32_t n, double beta) {
  assert(n >= 1 && "a half-band stage needs at least one coefficient pair");
  // Odd offsets m = -(2n-1) .. 2n-1: ideal half-band 0.5 sin(m pi/2)/(m pi/2)
  // under a Kaiser window, normalised so the odd taps sum to 0.5 (DC gain 1).
  const std::uint32_t count = 2 * n;
  const double half_width = 2.0 * n;
  const double i0_beta = bessel_i0(beta);
  std::vector<double> c(count);
  double sum = 0.0;
  for (std::uint32_t j = 0; j < count; ++j) {
    // m runs over odd numbers only (-3, -1, 1, 3 for n = 2), so theta is never zero and the
    // division needs no special case.
    const double m = 2.0 * j - (2.0 * n - 1.0);
    const double theta = m * std::numbers::pi / 2.0;
    const double h = 0.5 * std::sin(theta) / theta;
    const double r = m / half_width;
    const double w = bessel_i0(beta * std::sqrt(std::fmax(0.0, 1.0 - r * r))) / i0_beta;
    c[j] = h * w;
    sum += c[j];
  }
  HalfbandStage s;
  s.n = n;
  s.taps.resize(n);
  const double scale = 0.5 / sum;
  // The taps are symmetric, so half of them are enough: the filters add the two samples that share
  // a tap before multiplying. taps[0] is the outermost, taps[n - 1] the one next to the centre.
  for (std::uint32_t j = 0; j < n; ++j) s.taps[j] = static_cast<float>(c[j] * scale);
  // interp serves interpolation, even and odd serve decimation, so one stage can work in both
  // directions without mixing histories. The extra slots let decimation read n back in even and 2n
  // back in odd.
  s.interp.assign(2 * n, 0.0f);
  s.even.assign(n + 1, 0.0f);
  s.odd.assign(2 * n + 1, 0.0f);
  return s;
}

std::array<float, 2> halfband_interpolate(HalfbandStage& s, float x) noexcept {
  // Zero-stuffed input: one phase is the centre tap alone (0.5 times the
  // interpolation gain 2), the other the folded odd taps.
  ring_write(s.interp, s.interp_pos, x);
  const std::uint32_t n = s.n;
  float acc = 0.0f;
  for (std::uint32_t j = 0; j < n; ++j)
    acc += s.taps[j] * (ring_at(s.interp, s.interp_pos, j) + ring_at(s.interp, s.interp_pos, 2 * n - 1 - j));
  // In time order: first the input from n writes ago, unchanged, then the value halfway between it
  // and its successor.
  return {ring_at(s.interp, s.interp_pos, n), 2.0f * acc};
}

float halfband_decimate(HalfbandStage& s, float older, float newer) noexcept {
  ring_write(s.even, s.even_pos, older);
  ring_write(s.odd, s.odd_pos, newer);
  const std::uint32_t n = s.n;
  float acc = 0.5f * ring_at(s.even, s.even_pos, n);
  // The reads start at 1, so the newest odd sample is stored now and first used by the next call.
  // That centres the taps on the even sample n writes back.
  for (std::uint32_t i = 0; i < n; ++i)
    acc += s.taps[i] * (ring_at(s.odd, s.odd_pos, i + 1) + ring_at(s.odd, s.odd_pos, 2 * n - i));
  return acc;
}

Resampler new_resampler(std::uint8_t multiplier, std::uint8_t divisor) {
  // 0 and 1 both count as a factor of 1. Multiplier 4 with divisor 2 gives a ratio of 2 and so
  // Up2, while equal factors need no filter.
  const unsigned e = multiplier < 2 ? 1u : multiplier;
  const unsigned d = divisor < 2 ? 1u : divisor;
  if (e == d) return make(ResamplerKind::Passthrough);
  if (e > d) {
    switch (e / d) {
      case 2: return make(ResamplerKind::Up2);
      case 4: return make(ResamplerKind::Up4);
      default: return make(ResamplerKind::Passthrough);
    }
  }
  return make(d / e == 2 ? ResamplerKind::Down2 : ResamplerKind::Down4);
}

Resampler new_resampler_for_factor(std::uint8_t factor) {
  switch (factor) {
    case 2: return make(ResamplerKind::Up2);
    case 4: return make(ResamplerKind::Up4);
    default: return make(ResamplerKind::Passthrough);
  }
}

std::uint32_t upsample_step(Resampler& r, float x, ResampleSlots& out) noexcept {
  switch (r.kind) {
    case ResamplerKind::Passthrough:
      out[0] = x;
      return 1;
    case ResamplerKind::Up2: {
      const auto y = halfband_interpolate(r.s1, x);
      out[0] = y[0];
      out[1] = y[1];
      return 2;
    }
    case ResamplerKind::Up4:
      interpolate_4(r.s1, r.s2, x, out.data());
      return 4;
    case ResamplerKind::Down2:
    case ResamplerKind::Down4: {
      const std::uint32_t group = r.kind == ResamplerKind::Down2 ? 2 : 4;
      // Host samples gather until a group is full. For Down4, four calls return 0, 0, 0 and 1, and
      // a result of 0 means there is no internal sample to process.
      r.acc[r.acc_count++] = x;
      if (r.acc_count < group) {
        r.produced = false;
        return 0;
      }
      r.acc_count = 0;
      // Tells the next downsample_step that in[0] holds a new internal sample.
      r.produced = true;
      out[0] = group == 2 ? halfband_decimate(r.s1, r.acc[0], r.acc[1]) : decimate_4(r.s1, r.s2, r.acc.data());
      return 1;
    }
  }
  return 0;
}

float downsample_step(Resampler& r, const ResampleSlots& in) noexcept {
  switch (r.kind) {
    case ResamplerKind::Passthrough:
      return in[0];
    case ResamplerKind::Up2:
      return halfband_decimate(r.s1, in[0], in[1]);
    case ResamplerKind::Up4:
      return decimate_4(r.s1, r.s2, in.data());
    case ResamplerKind::Down2: {
      if (r.produced) {
        const auto y = halfband_interpolate(r.s1, in[0]);
        r.held[0] = y[0];
        r.held[1] = y[1];
        // held[0] goes out at once, so the count starts at 1 and the next call, which has no new
        // sample, returns held[1].
        r.held_count = 1;
        return y[0];
      }
      const float y = r.held[r.held_count == 0 ? 0 : 1];
      // Stops at the maximum instead of wrapping to 0, which would select held[0] again.
      if (r.held_count < UINT32_MAX) ++r.held_count;
      return y;
    }
    case ResamplerKind::Down4: {
      if (r.produced) {
        interpolate_4(r.s1, r.s2, in[0], r.held.data());
        r.held_count = 0;
      }
      // The call that fills held returns slot 0 and the next three return slots 1 to 3. The cap
      // repeats the last slot if no new group arrives.
      const float y = r.held[std::min<std::uint32_t>(r.held_count, 3)];
      if (r.held_count < UINT32_MAX) ++r.held_count;
      return y;
    }
  }
  return 0.0f;
}

std::uint32_t resampler_latency(const Resampler& r) noexcept {
  const std::uint32_t p = r.s1.n;
  const std::uint32_t q = r.s2.n;
  // Counted in host samples, both directions together. Up2 delays by p each way: 30 for p = 15.
  // Up4 adds q = 6, as the second stage runs at twice the rate. When lowering the rate, the delays
  // are longer in host samples and the wait for a full group adds 1 or 3: 61 for Down2 and 147 for
  // Down4.
  switch (r.kind) {
    case ResamplerKind::Passthrough: return 0;
    case ResamplerKind::Up2: return 2 * p;
    case ResamplerKind::Up4: return 2 * p + q;
    case ResamplerKind::Down2: return 4 * p + 1;
    case ResamplerKind::Down4: return 8 * p + 4 * q + 3;
  }
  return 0;
}

void reset_resampler(Resampler& r) noexcept {
  if (r.kind == ResamplerKind::Passthrough) return;
  clear_stage(r.s1);
  clear_stage(r.s2);
  r.acc.fill(0.0f);
  r.acc_count = 0;
  r.held.fill(0.0f);
  r.held_count = 0;
  // With the flag off and held at zero, the down kinds give silence until the first full group
  // after a reset.
  r.produced = false;
}

}  // namespace mrq_common
