#pragma once
// The engine benchmarks' fixture circuits (the solver tests' netlists) and
// their common parameters: inputs "in" and "inb", no rails, op-amps without
// crossover dead band.
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"

namespace bench_fixtures {

inline base::Result<solver::Circuit> load_circuit(const std::string& name) {
  const auto dir = std::filesystem::path(__FILE__).parent_path() / ".." / "solver" / "tests" / "data";
  return solver::circuit_from_file((dir / (name + ".net")).string());
}

inline solver::ElabParams engine_params(bool two_stage) {
  solver::ElabParams p = solver::ElabParams::make();
  p.input_net_a = "in";
  p.input_net_b = "inb";
  p.rails.clear();
  p.two_stage_opamps = two_stage;
  p.opamp_kdb = 0.0;
  return p;
}

}  // namespace bench_fixtures
