#include "solver/math_functions.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "base/format.hpp"
#include "base/num.hpp"

namespace solver {
namespace {

struct Exp2Row {
  double hi;  // 2^(j/128) to the nearest double
  double lo;  // the remainder
};

struct LnRow {
  double invc;      // 1/c, c = 1 + i/128
  double invc_err;  // 1 − c·invc, exact
  double logc_hi;   // ln c to a multiple of 2^-42, so k·LN2_HI + logc_hi is exact
  double logc_lo;   // the remainder
};

#include "math_tables.inc"

constexpr double LN2_HI = 0.6931471805598903;
constexpr double LN2_LO = 5.497923018708371e-14;
constexpr double INV_LN2_128 = 184.6649652337873;
constexpr double LN2_128_HI = 0.005415212348111709;
constexpr double LN2_128_LO = 1.2864023111638346e-14;
constexpr double SHIFT = 6755399441055744.0;  // 1.5·2^52: adding and subtracting rounds
constexpr double OMEGA_FLOOR = 1e-300;

// e^x = 2^m · 2^(j/128) · e^r with |r| ≤ ln2/256: the pieces, so that tanh can
// form e^x − 1 without cancellation.
struct ExpParts {
  double p;  // e^r − 1
  double hi;
  double lo;
  std::int64_t m;
};

inline ExpParts exp_parts(double x) noexcept {
  const double kd = (x * INV_LN2_128 + SHIFT) - SHIFT;
  const auto k = base::saturating_cast<std::int64_t>(kd);  // NaN: 0, and r stays NaN
  const double r = (x - kd * LN2_128_HI) - kd * LN2_128_LO;
  const double p =
      (((r * 0.008333333333333333 + 0.041666666666666664) * r + 0.16666666666666666) * r + 0.5) *
          (r * r) +
      r;
  const Exp2Row row = EXP2_TABLE[k & 127];
  return {p, row.hi, row.lo, k >> 7};
}

// 2^m for a normal result (|m| < 1023) by writing the exponent field.
inline double pow2(std::int64_t m) noexcept {
  return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + m) << 52);
}

inline double floor_keep_nan(double w) noexcept { return w < OMEGA_FLOOR ? OMEGA_FLOOR : w; }

// fdlibm's logarithm on x·2^54, for positive subnormal x.
double ln_subnormal(double x) noexcept {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x * 18014398509481984.0);  // 2^54
  const auto hx = static_cast<std::uint32_t>(bits >> 32) + 0x95f62u;
  const int k = static_cast<int>(hx >> 20) - 1077;
  const std::uint64_t hi = (hx & 0xfffffu) + 0x3fe6a09eu;
  const double f = std::bit_cast<double>((hi << 32) | (bits & 0xffffffffu)) - 1.0;
  const double s = f / (2.0 + f);
  const double z = s * s;
  const double w = z * z;
  const double t1 = w * (0.3999999999940942 + w * (0.22222198432149784 + w * 0.15313837699209373));
  const double t2 =
      z * (0.6666666666666735 +
           w * (0.2857142874366239 + w * (0.1818357216161805 + w * 0.14798198605116586)));
  const double hfsq = 0.5 * f * f;
  const double dk = k;
  return dk * 0.6931471803691238 + ((dk * 1.9082149292705877e-10 + s * (hfsq + (t1 + t2))) - hfsq + f);
}

}  // namespace

double table_exp(double x) noexcept {
  // e^x = ((p·hi + lo) + hi)·2^m
  const ExpParts e = exp_parts(x);
  return ((e.p * e.hi + e.lo) + e.hi) * pow2(e.m);
}

double fast_ln(double x) noexcept {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const std::uint64_t top = bits >> 52;  // sign and biased exponent
  if (top - 1 < 2046) {
    // ln x = k·ln2 + ln c + ln(1 + r), z = c·(1 + r), r = (z − c)/c
    const auto k = static_cast<double>(static_cast<std::int64_t>(top) - 1023);
    const std::uint64_t mant = bits & 0xfffffffffffffULL;
    const double z = std::bit_cast<double>(mant | 0x3ff0000000000000ULL);
    const std::uint64_t i = ((mant >> 44) + 1) >> 1;
    const LnRow row = LN_TABLE[i];
    const double c = 1.0 + static_cast<double>(i) * 0.0078125;
    const double r = (z - c) * row.invc;
    const double hi = k * LN2_HI + row.logc_hi;
    const double w = r + hi;
    const double poly =
        (((((r * 0.14285714285714285 - 0.16666666666666666) * r + 0.2) * r - 0.25) * r +
          0.3333333333333333) *
             r -
         0.5) *
        (r * r);
    return ((r * row.invc_err + ((k * LN2_LO + row.logc_lo) + ((hi - w) + r))) + poly) + w;
  }
  if (top == 0x7ff) return x;  // +inf, positive NaN
  if ((bits << 1) == 0) return -std::numeric_limits<double>::infinity();
  if (top >= 0x800) return (x - x) / 0.0;  // negative: NaN
  return ln_subnormal(x);
}

double wright_omega(double x) noexcept {
  if (x < -25.0) return x > -700.0 ? table_exp(x) : std::exp(x);
  // start value
  double w;
  if (x > 3.0) {
    const double l = fast_ln(x);
    w = (x - l) + l / x;
  } else {
    const double l1 = fast_ln(table_exp(x) + 1.0);  // ln(1 + e^x)
    const double l2 = fast_ln(l1 + 1.0);
    w = l1 * (1.0 - l2 / (2.0 + l1));
  }
  // two Halley steps on f(w) = w + ln w − x
  for (int step = 0; step < 2; ++step) {
    w = floor_keep_nan(w);
    const double r = (fast_ln(w) + w) - x;
    const double a = 1.0 / w;
    const double q = 1.0 / (w * w);
    const double s = a + 1.0;
    w = w - r / ((q * r) / (2.0 * s) + s);
  }
  return floor_keep_nan(w);
}

TanhLimit tanh_limit(double g, double b, double x) noexcept {
  if (b <= 0.0) return {g * x, g};
  const double u = g * x / b;
  const double au = std::fabs(u);
  double t;
  if (au < 3.7e-9) {
    t = u;
  } else if (au < 20.0) {
    // tanh|u| = E/(E + 2), E = e^(2|u|) − 1 formed without cancellation
    const ExpParts e = exp_parts(2.0 * au);
    double em1;
    if (e.m == 0) {
      em1 = (e.p * e.hi + e.lo) + (e.hi - 1.0);
    } else {
      const double scale = pow2(e.m);
      em1 = (e.p * e.hi + e.lo) * scale + (e.hi * scale - 1.0);
    }
    t = std::copysign(em1 / (em1 + 2.0), u);
  } else {
    t = std::isnan(u) ? u : std::copysign(1.0, u);
  }
  return {b * t, g * (1.0 - t * t)};
}

namespace {

constexpr int HARMONIC_POINTS = 2048;

inline double harmonic_theta(int k) noexcept {
  return (k + 0.5) * (2.0 * std::numbers::pi) / HARMONIC_POINTS;
}

}  // namespace

double tanh_third_harmonic(double x) noexcept {
  if (x == 0.0) return 0.0;  // the limit; the sums are both 0
  double s1 = 0.0;
  double s3 = 0.0;
  for (int k = 0; k < HARMONIC_POINTS; ++k) {
    const double th = harmonic_theta(k);
    const double d = std::tanh(x * std::sin(th));
    s1 += std::sin(th) * d;
    s3 += std::sin(3.0 * th) * d;
  }
  return std::fabs(s3 / s1);
}

double tanh_df_gain(double x) noexcept {
  if (x == 0.0) return 1.0;  // the small-signal gain of tanh
  double sum = 0.0;
  for (int k = 0; k < HARMONIC_POINTS; ++k) {
    const double th = harmonic_theta(k);
    sum += std::tanh(x * std::sin(th)) * std::sin(th);
  }
  return (2.0 / HARMONIC_POINTS) * sum / x;
}

std::string fmt_dio(const Dio& d) {
  return base::format("Dio {{ is: {:e}, nvt: {}, rs: {} }}", d.is, d.nvt, d.rs);
}

double scaled_log(const Dio& d, double x, SeriesDiode& out) noexcept {
  const double r = x + d.rs;
  const double log_term = fast_ln(d.is * r / d.nvt);
  out = SeriesDiode{&omega_table(), d.is, d.nvt, r, log_term};
  return log_term;
}

}  // namespace solver
