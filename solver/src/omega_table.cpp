#include "solver/omega_table.hpp"

#include "solver/math_functions.hpp"

namespace solver {
namespace {

OmegaTable build_omega_table() noexcept {
  OmegaTable t{};
  for (std::size_t i = 0; i < OMEGA_TABLE_LEN; ++i) {
    const double x = static_cast<double>(i) * OMEGA_TABLE_STEP + OMEGA_TABLE_X0;
    const double w = wright_omega(x);
    t[i] = {w, (w / (w + 1.0)) * OMEGA_TABLE_STEP};
  }
  return t;
}

}  // namespace

const OmegaTable& omega_table() noexcept {
  // Static storage: no allocation; the guard makes concurrent first users wait.
  static const OmegaTable table = build_omega_table();
  return table;
}

double omega_lookup(const OmegaTable& table, double x) noexcept {
  const double h = (x + 24.0) * 32.0;
  // The last entry is only the right neighbour of the last interval.
  if (!(h >= 0.0 && h < static_cast<double>(OMEGA_TABLE_LEN - 2))) return wright_omega(x);
  const auto i = static_cast<std::size_t>(h);
  const double t = h - static_cast<double>(i);
  const OmegaEntry e0 = table[i];
  const OmegaEntry e1 = table[i + 1];
  // cubic Hermite: slopes already carry the grid step
  const double t2 = t * t;
  const double t3 = t2 * t;
  const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
  const double h10 = t3 - 2.0 * t2 + t;
  const double h01 = 3.0 * t2 - 2.0 * t3;
  const double h11 = t3 - t2;
  return ((h00 * e0.w + h10 * e0.s) + h01 * e1.w) + h11 * e1.s;
}

}  // namespace solver
