#pragma once
// A linearised single-input single-output discrete system of a fully linear
// engine. Its states are the engine's capacitor companion histories, blocks
// in engine order and companions in list order.
//
//   h[k+1] = a·h[k] + b·u[k] + x0
//   y[k]   = c·h[k] + d·u[k] + y0
#include <cstddef>
#include <vector>

namespace solver {

struct StateSpaceModel {
  std::vector<double> a;   // n·n, row-major: entry r·n + k = change of state r per unit of state k
  std::vector<double> b;   // n: change of the states after one step per unit of input
  std::vector<double> c;   // n: change of the output per unit of state k
  std::vector<double> x0;  // n: states after one step from zero states with zero input
  std::size_t n = 0;       // number of states
  double d = 0.0;          // change of the output per unit of input
  double y0 = 0.0;         // output after that same step from zero states with zero input
};

}  // namespace solver
