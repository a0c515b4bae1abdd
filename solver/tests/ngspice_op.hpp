#pragma once
// Runs ngspice in batch mode on the SPICE export of an element list and reads
// back the operating point: the independent reference of the DC tests.
#include <cstddef>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "solver/element.hpp"
#include "solver/spice_export.hpp"

namespace ngspice {

// Whether an ngspice executable is on the PATH (tests skip without it).
bool available();

// Node voltages 1..node_count−1 of ngspice's ".op", solved to tolerances far
// below the 1e-6 V that the comparisons allow (agreement is typically 1e-9 V).
base::Result<std::vector<double>> operating_point(std::span<const solver::Element> elements,
                                                  std::span<const solver::CapEntry> capacitors,
                                                  std::size_t node_count,
                                                  solver::SpiceExportOptions options = {});

// The currents leaving nodes 1..n through the elements with every node held
// at x by a voltage source: the assembly's residual F(x) without its gmin.
base::Result<std::vector<double>> forced_residual(std::span<const solver::Element> elements,
                                                  std::span<const double> x,
                                                  solver::SpiceExportOptions options = {});

}  // namespace ngspice
