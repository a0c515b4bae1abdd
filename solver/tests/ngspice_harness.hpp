#pragma once
// Runs ngspice in batch mode on a generated DC-sweep deck and reads the
// swept vectors back, for comparing single-device curves with our models.
#include <string>
#include <vector>

#include "base/result.hpp"

namespace ngspice {

// The vectors of a sweep, one row per sweep point, columns in request order.
struct Sweep {
  std::vector<std::vector<double>> rows;
};

// The circuit lines of a deck (elements and .model cards) and one "dc"
// control command ("V1 0 0.8 0.01"); reads back `vectors` ("i(V1)", "v(2)").
// The deck runs at the temperature whose kT/q is our 0.02585 V, with tight
// tolerances and a negligible gmin. Fails with a message when ngspice is not
// installed, fails, or writes nothing readable.
base::Result<Sweep> dc_sweep(const std::string& circuit, const std::string& dc,
                             const std::vector<std::string>& vectors);

}  // namespace ngspice
