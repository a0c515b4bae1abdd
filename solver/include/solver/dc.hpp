#pragma once
// DC operating point: node voltages with every source at its DC value and
// every capacitor open, reached by two continuations. The op-amps' open-loop
// gain rises in steps (OPAMP_GAIN_LADDER, then the set gain), and inside each
// step the sources ramp up from zero when a direct Newton solve fails.
// Build time only: engines start from this point.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/element.hpp"

namespace solver {

// Entry k − 1 is the voltage of node k (ground has no entry).
using DcSolution = std::vector<double>;

// Always followed by the set gain of the parameters (ladder gains above it are skipped).
inline constexpr std::array<double, 9> OPAMP_GAIN_LADDER = {3,    10,   30,    100,  300,
                                                             1000, 3000, 10000, 20000};

// What the operating point hands an engine or the transient simulator.
struct TransientSim {
  std::vector<Element> elements;    // engine-mode elaboration at the set gain
  std::vector<CapEntry> capacitors;  // of that elaboration
  DcSolution x;                      // the operating point when made, the state afterwards
  std::vector<double> cap_currents;  // one per capacitor, 0 when made
  const Circuit* circuit = nullptr;  // the elaborated circuit; must outlive the record
  std::size_t input_a = 0;           // node of input_net_a
  std::size_t input_b = 0;           // node of input_net_b
  double dt = 0.0;                   // time step, seconds
  // Source resistance of inputs a and b (the parameters' input_ohms): an
  // input of u volts is driven as the current u / input_ohms into its node.
  double input_ohms = 100.0;
};

struct DcNodeVoltages {
  std::unordered_map<std::string, double> by_name;  // every name of the circuit's nodes, GND 0
  DcSolution x;
};

// A direct damped Newton solve (300 iterations) from x0 (zeros when none);
// when it does not converge, source stepping from zero.
base::Result<DcSolution> source_stepping(const MnaSystem& system,
                                         std::optional<std::span<const double>> x0);

// Gain stepping over engine-mode elaborations; the solution at the set gain,
// or, when that step fails, the one of the highest gain that converged.
base::Result<TransientSim> dc_operating_point(const Circuit& circuit, const ElabParams& params,
                                              double dt);

// One DC-mode elaboration at the parameters' gain, solved by source stepping.
base::Result<DcNodeVoltages> dc_node_voltages(const Circuit& circuit, const ElabParams& params,
                                              std::optional<std::span<const double>> x0);

// dc_node_voltages over the gain ladder, each step starting from the last
// solution (from x0 until one converges); the last step's error when none does.
base::Result<DcNodeVoltages> dc_by_gain_stepping(const Circuit& circuit, const ElabParams& params,
                                                 std::optional<std::span<const double>> x0);

}  // namespace solver
