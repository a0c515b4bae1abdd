#pragma once
// Writes an elaborated circuit as an ngspice deck, so that its operating
// point (and more) can be checked against an independent simulator.
//
// The deck is equivalent to the solver's own assembly at DC: diodes, diodes
// with series resistance and bipolar transistors become ngspice's native
// devices (same equations: Shockley junction, series RS, Ebers–Moll transport
// with NR = NF), every other kind a behavioural source with the solver's
// equations; the 1e-9 S that the assembly adds from every node to ground
// becomes a resistor; capacitors are written as C lines. The simulation
// temperature is set so that ngspice's kT/q equals the solver's 0.02585 V.
// Nodes keep their numbers ("0" is ground). Device noise draws and op-amp
// injection currents are written with their present values.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "solver/element.hpp"

namespace solver {

struct SpiceExportOptions {
  std::string title = "zel circuit";
  bool pmos_symmetric = false;  // the MnaSystem switches of the same names
  bool jfet_symmetric = false;
  double source_factor = 1.0;  // scales current sources, as the assembly's λ
  bool gmin = true;            // the assembly's 1e-9 S from every node to ground
  // Written between the elements and ".end" (e.g. ".op" or a .control block).
  std::string analysis = ".op";
};

// A complete deck for unknowns 1..n (n = node_count - 1).
std::string spice_deck(std::span<const Element> elements, std::span<const CapEntry> capacitors,
                       std::size_t node_count, const SpiceExportOptions& options = {});

// The ngspice temperature (°C) at which its kT/q is the solver's 0.02585 V
// (within 2e-10 relative, measured on a diode with ngspice 39).
inline constexpr double kSpiceTemperatureCelsius = 26.8268953;

}  // namespace solver
