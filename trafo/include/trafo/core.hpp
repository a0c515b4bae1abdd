#pragma once
// Core and windings of a two-winding transformer, stepped one sample at a
// time: a Jiles–Atherton core (Langevin anhysteretic curve) on the primary,
// fed through the source and primary resistances, with core loss, leakage
// inductance and secondary resistance toward a capacitive, resistive load
// (everything referred to the primary). Each step solves the core field H
// by a safeguarded Newton iteration; the windings use the trapezoidal rule.
#include <cstdint>
#include <utility>

#include "trafo/params.hpp"

namespace trafo {

struct TrafoModel {
  TrafoParams params;
  double dt = 0;        // time step, s
  double source_r = 0;  // source resistance added to rp, ohm
  // state of the last step
  double h = 0;       // core field H, A/m
  double b = 0;       // flux density B, T
  double m_irr = 0;   // irreversible magnetisation, A/m
  double e1 = 0;      // primary EMF, V
  double i_sec = 0;   // leakage-branch current, A
  double v_out = 0;   // load voltage, V
  double i_prim = 0;  // primary current, A (written, not read)
  double dh = 0;      // last change of H, extrapolates the next start value
  // diagnostics
  std::uint64_t unconverged = 0;  // solves that hit the pass limit
  std::uint64_t iterations = 0;   // Newton passes so far
};

// A model with a zero state.
TrafoModel new_trafo_model(const TrafoParams& params, double dt, double source_r) noexcept;

// What one step holds fixed while it searches H: the winding companions.
struct JaStepConstants {
  double v = 0;      // source voltage, V
  double rt = 0;     // rp + source resistance, ohm
  double w = 0;      // primary-side admittance 1/rc + Y, S
  double m = 0;      // leakage-branch history current, A
  double kappa = 0;  // 2 n1 ae / dt
  double gamma = 0;  // lg / mu0
};

// One trial field H: the residual of the primary loop and what the step keeps.
struct JaTrial {
  double f = 0;      // residual F(H), V
  double df = 0;     // dF/dH
  double b = 0;      // flux density at H, T
  double m_irr = 0;  // irreversible magnetisation at H
  double im = 0;     // magnetising current, A
};

// F(H) = V - e - Rt (W e + im + m), with e the primary EMF of B(H).
JaTrial ja_residual(const TrafoModel& model, const JaStepConstants& k, double h) noexcept;

// One step at source voltage v; returns the load voltage.
double trafo_model_step(TrafoModel& model, double v) noexcept;

// One step; returns (load voltage, primary current).
std::pair<double, double> trafo_step(TrafoModel& model, double v) noexcept;

}  // namespace trafo
