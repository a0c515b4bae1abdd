#pragma once
// A plain whole-circuit time-domain simulator on top of the DC operating
// point: each step solves the whole circuit once with backward-Euler
// capacitor companions, halving the step (down to 1/64) when Newton fails.
// A reference and diagnostic tool; the real-time engines are the block and
// whole-circuit engines.
//
// Inputs: a value u at an input node is driven as the current
// u / input_ohms into it; the engine-mode elaboration gives the node its
// source resistance to ground, so the pair is a source of u volts.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "solver/dc.hpp"

namespace solver {

// One step of h seconds with inputs a and b held. depth: halvings so far
// (0 for a caller); the step is tried with h, h/2, ... down to h/64. On
// failure "transient krok nekonverguje: {}" with the innermost Newton text,
// and sim.x is left as it was before the call. h > 0.
base::Status transient_step(TransientSim& sim, double ua, double ub, double h,
                            std::uint8_t depth = 0);

// One step of sim.dt with u on input a (input b at 0).
base::Status transient_step_single(TransientSim& sim, double u);
// One step of sim.dt with u/2 on input a and −u/2 on input b.
base::Status transient_step_balanced(TransientSim& sim, double u);

// Which nodes do not balance: tries one trapezoidal step of sim.dt with u on
// input a and reports "debug_step: OK", or the Newton text followed by the
// (at most six) unknowns with the largest residual at the present state,
// one line each. sim is not changed.
std::string debug_step_report(const TransientSim& sim, double u);
// debug_step_report written to standard error.
void debug_step(const TransientSim& sim, double u);

// Voltage of a node by net name; 0 for ground and for a name that is not a node.
double transient_probe(const TransientSim& sim, std::string_view name);

}  // namespace solver
