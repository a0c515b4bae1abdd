#pragma once
// The shared Wright omega table and its cubic Hermite lookup.
//
// Entry i belongs to x_i = −24 + i/32 (−24 … 72.03125) and holds
// w_i = ω(x_i) and s_i = w_i/(w_i + 1)/32, the slope dω/dx times the grid
// step. Built once, on first use by any thread, and read-only afterwards.
#include <array>
#include <cstddef>

namespace solver {

struct OmegaEntry {
  double w;  // ω(x_i)
  double s;  // dω/dx at x_i, times 1/32
};

inline constexpr std::size_t OMEGA_TABLE_LEN = 3074;
inline constexpr double OMEGA_TABLE_X0 = -24.0;
inline constexpr double OMEGA_TABLE_STEP = 0.03125;

using OmegaTable = std::array<OmegaEntry, OMEGA_TABLE_LEN>;

// The table, built from wright_omega on the first call.
const OmegaTable& omega_table() noexcept;

// ω(x) by cubic Hermite interpolation for x in [−24, 72); wright_omega
// outside that range and for NaN.
double omega_lookup(const OmegaTable& table, double x) noexcept;

inline double omega_lookup(double x) noexcept { return omega_lookup(omega_table(), x); }

}  // namespace solver
