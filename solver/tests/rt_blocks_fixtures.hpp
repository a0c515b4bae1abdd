#pragma once
// Fixture circuits of the block-engine tests (solver/tests/data/rt_*.net):
// every one has its signal input on net "in" (input a) and a second input
// net "inb" that no block owns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/rt_blocks_spec.hpp"

namespace rt_test {

inline solver::Circuit load_circuit(const std::string& name) {
  auto c = solver::circuit_from_file(std::string(ZEL_TEST_DATA) + "/" + name + ".net");
  if (!c) ADD_FAILURE() << name << ": " << c.error();
  return c ? std::move(*c) : solver::Circuit{};
}

// Defaults, inputs on "in" and "inb", no rails (the fixtures have none).
inline solver::ElabParams fixture_params() {
  solver::ElabParams p = solver::ElabParams::make();
  p.input_net_a = "in";
  p.input_net_b = "inb";
  p.rails.clear();
  return p;
}

// A fixture with its block table, op-amp model and drive amplitude (volts).
struct EngineCase {
  const char* netlist;
  std::vector<solver::BlockSpec> specs;
  bool two_stage = false;  // two-stage op-amps (kdb 0) instead of the one-stage model
  double amplitude = 1.0;
};

inline solver::ElabParams case_params(const EngineCase& c) {
  solver::ElabParams p = fixture_params();
  p.two_stage_opamps = c.two_stage;
  p.opamp_kdb = 0.0;
  return p;
}

}  // namespace rt_test
