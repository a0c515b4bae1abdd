#pragma once
// Runs an ngspice transient of an elaborated circuit (its SPICE export) and
// reads one node voltage back on the sample grid: the independent reference
// of the engines' time-domain tests.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/element.hpp"

namespace ngspice {

struct Transient {
  std::string sources;         // deck lines that drive the circuit ("Iin 0 3 SIN(0 0.01 1000)")
  std::string method = "trap";  // ".options method=": trap, or gear with maxord 1 = backward Euler
  int maxord = 2;
  std::string options;  // more ".options" settings ("trtol=1e9": no step refinement)
  double dt = 0.0;           // sample period; also the largest internal step
  std::size_t samples = 0;   // values at t = dt, 2·dt, ..., samples·dt
  std::size_t node = 0;      // node number read back
};

// The voltages of `run.node` at t = (k + 1)·dt, k = 0 .. samples − 1
// (interpolated by ngspice onto that grid).
base::Result<std::vector<double>> transient(std::span<const solver::Element> elements,
                                            std::span<const solver::CapEntry> capacitors,
                                            std::size_t node_count, const Transient& run);

// The trapezoidal transient of the circuit's engine-mode elaboration driven
// at input a (behind its source resistance) by amplitude·sin(2π·hz·t): the
// voltage of net `node` at t = (k + 1)·dt. The sine source has no
// breakpoints, after which ngspice would take a backward-Euler step.
base::Result<std::vector<double>> sine_response(const solver::Circuit& circuit,
                                                const solver::ElabParams& params, double amplitude,
                                                double hz, double dt, std::size_t samples,
                                                const std::string& node);

}  // namespace ngspice
