/*
 * Draws new random noise values and stores them in the elements that have noise sources.
 * device_noise visits the elements in order and each draw advances the one shared state, so the
 * order of elements and the set of active sources decide which draw goes where. The argument a is
 * the Nyquist frequency, whose root scales the white noise, and b scales every draw.
 */
#include "solver/noise.hpp"

#include <cmath>

#include "base/num.hpp"

namespace solver {
namespace {

constexpr int PINK_STAGES = 6;
// √f_k of the stage poles f_k = 2·10^(k−1) Hz
constexpr double SQRT_POLE[PINK_STAGES] = {1.4142135623730951, 4.47213595499958,
                                           14.142135623730951, 44.721359549995796,
                                           141.4213562373095,  447.21359549995793};
constexpr double POLE_2HZ = 2.0;
constexpr double MINUS_4PI = -12.566370614359172;
constexpr double TWO_LN10_OVER_PI = 2.0 * 2.302585092994046 / 3.141592653589793;

// t^10 as t^8 · t^2. A pole ten times higher has ten times the exponent, so this turns one stage's
// coefficient into the next one's.
inline double pow10_of(double t) noexcept {
  const double t2 = t * t;
  const double t4 = t2 * t2;
  return t4 * t4 * t2;
}

// 1/f noise: a sum of first-order low-passed white noises with poles a decade
// apart from 2 Hz, each run only below the Nyquist frequency a.
void pink_noise(el::Noise1f& n, std::uint64_t& state, double a, double b) noexcept {
  // The exponential is computed again only when the time step changes; the negated test also
  // catches a NaN dt.
  if (!(n.dt == 0.5 / a)) {
    n.dt = 0.5 / a;
    n.a0 = std::exp(MINUS_4PI * n.dt);  // pole coefficient of the 2 Hz stage
  }
  const double u = std::sqrt(base::max_num(n.amp2, 0.0) * TWO_LN10_OVER_PI * a);
  double t = n.a0;
  double pole = POLE_2HZ;
  double sum = 0.0;
  // With a = 24000 the poles 2 to 20000 Hz run, five stages; the sixth at 200 kHz makes no draw.
  for (int k = 0; k < PINK_STAGES && a > pole; ++k) {
    n.y[k] = t * n.y[k] + (1.0 - t) * (u / SQRT_POLE[k]) * unit_noise_draw(state) * b;
    sum += n.y[k];
    t = pow10_of(t);
    pole *= 10.0;
  }
  n.x = sum;
}

}  // namespace

void device_noise(std::span<Element> elements, std::uint64_t& state, double a, double b) noexcept {
  const double sqrt_a = std::sqrt(a);
  for (Element& e : elements) {
    switch (e.kind()) {
      case ElementKind::Bjt: {
        auto& t = *e.get_if<el::Bjt>();
        // A source that is off makes no draw and leaves the stored values as they were.
        if (t.nq > 0.0) {
          t.xc = unit_noise_draw(state) * b * sqrt_a;
          t.xb = unit_noise_draw(state) * b * sqrt_a;
        }
        break;
      }
      case ElementKind::Njfet: {
        auto& t = *e.get_if<el::Njfet>();
        if (t.nb > 0.0) t.xn = unit_noise_draw(state) * b * sqrt_a;
        break;
      }
      case ElementKind::OpAmp2: {
        auto& o = *e.get_if<el::OpAmp2>();
        if (o.vn2 > 0.0) o.xn = unit_noise_draw(state) * b * std::sqrt(o.vn2 * a);
        break;
      }
      case ElementKind::Noise: {
        auto& n = *e.get_if<el::Noise>();
        n.x = unit_noise_draw(state) * b * std::sqrt(n.s2 * a);
        break;
      }
      case ElementKind::Noise1f:
        pink_noise(*e.get_if<el::Noise1f>(), state, a, b);
        break;
      default:
        break;
    }
  }
}

}  // namespace solver
