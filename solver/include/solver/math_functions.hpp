#pragma once
// Fast transcendental functions for the device models.
//
// table_exp, fast_ln and wright_omega run inside every Newton iteration of
// every audio sample: they allocate nothing, take no lock and call no library
// function on their main paths (std::exp only below -700). All are pure.
#include <string>

#include "solver/omega_table.hpp"

namespace solver {

// e^x for |x| < 700 (callers guarantee the range; NaN gives NaN).
// Reduction by ln2/128 with a 128-entry 2^(j/128) table and a quintic.
double table_exp(double x) noexcept;

// ln x: table of 129 reciprocals around 1 + i/128 plus a degree-7 series;
// subnormals take the classic fdlibm path. ln 0 = -inf, ln(x < 0) = NaN.
double fast_ln(double x) noexcept;

// Wright omega: the w with w + ln w = x (w >= 1e-300 for x >= -25).
// Below -25 it is e^x; otherwise two Halley steps from a closed-form start.
double wright_omega(double x) noexcept;

// Soft limiter y = b·tanh(g·x/b) with its slope dy/dx; b <= 0 means no limit.
struct TanhLimit {
  double y;
  double dy;
};
TanhLimit tanh_limit(double g, double b, double x) noexcept;

// |third harmonic / fundamental| of tanh(x·sin θ), by a 2048-point sum.
// A drive of exactly 0 gives the limit 0.
double tanh_third_harmonic(double x) noexcept;

// Describing-function gain of tanh: fundamental amplitude of tanh(x·sin θ)
// divided by x. A drive of exactly 0 gives the limit 1.
double tanh_df_gain(double x) noexcept;

// Closed-form diode parameters: saturation current (A), n·Vt (V), series
// resistance (ohm).
struct Dio {
  double is;
  double nvt;
  double rs;
};
// "Dio { is: 1e-14, nvt: 0.02585, rs: 10 }"
std::string fmt_dio(const Dio& d);

// A diode in series with a total resistance r, solved through omega:
//   u = (v + r·is)/nvt + log_term, w = ω(u),
//   i = (nvt/r)·w − is, g = w/((1 + w)·r).
struct SeriesDiode {
  const OmegaTable* table = nullptr;  // the shared omega table
  double is = 0.0;                    // A
  double nvt = 0.0;                   // V
  double r = 0.0;                     // ohm, diode rs plus the extra resistance
  double log_term = 0.0;              // ln(is·r/nvt)
};

// Fills `out` for the diode `d` with extra series resistance `x` (ohm) and
// returns its log_term. Builds the omega table on first use.
double scaled_log(const Dio& d, double x, SeriesDiode& out) noexcept;

}  // namespace solver
