#pragma once
// Fixture circuits of the block-engine tests (solver/tests/data/rt_*.net):
// every one has its signal input on net "in" (input a) and a second input
// net "inb" that no block owns.
#include <gtest/gtest.h>

#include <string>

#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"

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

}  // namespace rt_test
