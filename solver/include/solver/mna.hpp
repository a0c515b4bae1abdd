#pragma once
// Modified nodal assembly: the residual F (current leaving each node through
// the elements) and its Jacobian J at node voltages x, for one Newton step
// J·dx = −F. Stamping only adds: the caller clears jm and f first.
//
// Runs every Newton iteration on the audio thread: no allocation, no lock.
// A system's bypass cache is refreshed through the const view, so one system
// is assembled by one thread at a time.
#include <span>

#include "solver/element.hpp"

namespace solver {

// x: n node voltages (node k at x[k − 1]); jm: n² row-major; f: n.
// λ scales every Isrc current and linear-part source (source stepping; 1 otherwise).
// Adds gmin (1e-9 S) on every diagonal. Returns false: nothing is limited
// without a memory.
bool newton_assemble(const MnaSystem& system, std::span<const double> x, double lambda,
                     std::span<double> jm, std::span<double> f) noexcept;

// The same with junction and op-amp drive limiting. limit_mem: one slot per
// element (Diode: last junction voltage, OpAmp: last normalised drive; NaN =
// none), updated in place. Returns true when limiting changed a value.
bool newton_assemble(const MnaSystem& system, std::span<const double> x,
                     std::span<double> limit_mem, double lambda, std::span<double> jm,
                     std::span<double> f) noexcept;

// The block engine's variant: no gmin, no limiting memory.
void newton_assemble_block(const MnaSystem& system, std::span<const double> x, double lambda,
                           std::span<double> jm, std::span<double> f) noexcept;

// newton_assemble_block without the R elements: what the split assembly of
// the block engine adds to its stored linear conductances (which hold every
// resistor and the gmin diagonal already).
void newton_assemble_devices(const MnaSystem& system, std::span<const double> x, double lambda,
                             std::span<double> jm, std::span<double> f) noexcept;

// Device bypass on (tol > 0 V, a fresh all-NaN cache entry per element) or off.
void set_bypass_tolerance(MnaSystem& system, double tol);

}  // namespace solver
