#pragma once
// Device models: each element kind's currents and derivatives, stamped into
// one assembly (StampView). One implementation serves every assembly path.
//
// Residual F(r): the current leaving node r through the elements.
// Jacobian J(r, c) = ∂F(r)/∂v(c).
#include <cmath>

#include "solver/element.hpp"
#include "solver/omega_table.hpp"
#include "solver/math_functions.hpp"
#include "solver/stamp.hpp"

namespace solver::device {

inline constexpr double GMIN = 1e-9;                  // S, on every diagonal
inline constexpr double VT = 0.02585;                 // V, thermal voltage
inline constexpr double EXP_KNEE = 40.0;              // E(u) is linear above
inline constexpr double EXP_AT_KNEE = 2.3538526683702e17;  // e^40
inline constexpr double MOS_WIDTH = 0.064625;         // V, 2.5·Vt softplus width
inline constexpr double SOFTPLUS_CUT = 30.0;          // softplus(z) = z above
inline constexpr double JFET_MIN_WIDTH = 0.001;       // V, floor of the Njfet width
inline constexpr double OPAMP_STEP_BASE = 4.0;        // drive step: 4 + |previous|/2
inline constexpr double OPAMP_TANH_TOL = 1e-7;        // a limit that moves tanh less is dropped
inline constexpr double SQRT2 = 1.4142135623730951;

// E(u) = e^u up to the knee, then e^40·(u − 39): junction currents never overflow.
struct KneeExp {
  double e;   // E(u)
  double de;  // E′(u)
};
inline KneeExp knee_exp(double u) noexcept {
  if (u <= EXP_KNEE) {
    const double e = std::exp(u);
    return {e, e};
  }
  return {EXP_AT_KNEE * (u - 39.0), EXP_AT_KNEE};
}

// SP(z) = ln(1 + e^z), SG(z) = e^z/(1 + e^z); z and 1 above the cut.
struct Softplus {
  double sp;
  double sg;
};
inline Softplus softplus(double z) noexcept {
  if (z <= SOFTPLUS_CUT) {
    const double e = std::exp(z);
    return {fast_ln(1.0 + e), e / (1.0 + e)};
  }
  return {z, 1.0};
}

// +1 or −1 by the sign bit; NaN stays NaN.
inline double sign_of(double y) noexcept { return std::isnan(y) ? y : std::copysign(1.0, y); }

// A device's bypass entry, or none (entry null) when the bypass is off.
struct Bypass {
  BypassEntry* entry = nullptr;
  double tol = 0.0;
};

// Limiting memory slot of one element, or none (null). NaN: no previous value.
using LimitSlot = double*;

// g·(v(a) − v(b))
void stamp_resistor(const el::R& r, StampView& s) noexcept;

// Junction diode with optional Zener breakdown, at a limited voltage l:
//   i = is·(E(l/nVt) − 1) − is·(E((−l − vz)/nVt) − 1), stamped as i + g·(vd − l).
// Returns true when limiting changed the junction voltage.
bool stamp_diode(const el::Diode& d, StampView& s, LimitSlot mem, Bypass bypass) noexcept;

// Diode in series with rs, closed form: X = (is·rs + vd)/nVt + ln(is·rs/nVt),
// w = ω(X), i = (nVt/rs)·w − is, g = w/((1 + w)·rs). table: omega lookup, or
// null for wright_omega.
void stamp_diode_rs(const el::DiodeRs& d, StampView& s, const OmegaTable* table) noexcept;

// Adds row r of a transistor's Jacobian from the derivatives by vbe and vbc:
// J(r, b) += q·(y_be + y_bc), J(r, e) −= q·y_be, J(r, c) −= q·y_bc.
void stamp_scaled(StampView& s, NodeId c, NodeId b, NodeId e, NodeId r, double y_be, double y_bc,
                  double q) noexcept;

// Ebers–Moll transport model with shot noise; frozen (linear) when lin is finite.
void stamp_bjt(const el::Bjt& t, StampView& s) noexcept;

// P-channel square law with softplus overdrive; the higher of d and s is the source.
void stamp_pmos(const el::Pmos& t, StampView& s, bool symmetric, Bypass bypass) noexcept;

// N-channel square law with softplus overdrive; the lower of d and s is the source.
void stamp_njfet(const el::Njfet& t, StampView& s, bool symmetric) noexcept;

// Norton VCVS with tanh output limit: F(o) = gout·(v(o) − vmax·tanh h), h the
// normalised drive. Returns true when step limiting held the drive back.
bool stamp_opamp(const el::OpAmp& a, StampView& s, LimitSlot mem) noexcept;

// Transconductance into node x (current-limited, clamped beyond ±(1 + vmax)),
// then an output stage with a tanh crossover dead band.
void stamp_opamp2(const el::OpAmp2& a, StampView& s) noexcept;

// Drives λ·i into a, out of b.
void stamp_isrc(const el::Isrc& src, StampView& s, double lambda) noexcept;

// A noise current x (this sample's draw) into a, out of b; no Jacobian.
void stamp_noise_current(NodeId a, NodeId b, double x, StampView& s) noexcept;

// Gyrator: i_a = g·(v(c) − v(d)) leaves a, i_c = −g·(v(a) − v(b)) leaves c.
void stamp_gyrator(const el::Gyr& gy, StampView& s) noexcept;

// q = q_sat·tanh(c0·v/q_sat) (linear for q_sat ≤ 0), companion
// i = k·(q − q_prev) − i_prev.
void stamp_nlcap(const el::NlCap& cap, StampView& s) noexcept;

// Dense linear part: F(N[r]) += λ·S[r] + Σ_j M[r, j]·v(N[j]).
void stamp_linear_part(const LinearPart& part, StampView& s, double lambda) noexcept;

}  // namespace solver::device
