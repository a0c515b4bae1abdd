#pragma once
// Assembly around newton_assemble: clearing at a recorded Jacobian pattern,
// residual and conductance evaluations, and the element voltages that seed
// the limiting memory.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "solver/element.hpp"

namespace solver {

// Positions of jm that the factorisation uses, ascending when recorded here.
using JacobianPattern = std::vector<std::size_t>;

// Clears the recorded positions of jm and all of f, then assembles without
// limiting memory. An empty pattern clears all, assembles and records every
// position that is not exactly 0 (allocates only then). Positions never
// recorded are never cleared: a later value there accumulates.
void assemble_with_pattern(const MnaSystem& system, std::span<const double> x, double lambda,
                           std::span<double> jm, std::span<double> f,
                           JacobianPattern& pattern) noexcept;

// With a memory and a recorded pattern: pattern-clear and assemble with
// limiting; otherwise assemble_with_pattern and false.
bool assemble_limited(const MnaSystem& system, std::span<const double> x,
                      std::optional<std::span<double>> limit_mem, double lambda, std::span<double> jm,
                      std::span<double> f, JacobianPattern& pattern) noexcept;

// Clears all of jm and f and assembles without memory (so returns false).
bool assemble_cleared(const MnaSystem& system, std::span<const double> x, double lambda,
                      std::span<double> jm, std::span<double> f) noexcept;

// F(x) at full sources, gmin included.
std::vector<double> residual_at(const MnaSystem& system, std::span<const double> x);

// n² row-major: 1e-9 on the diagonal plus every R element; nothing else.
void conductance_matrix(const MnaSystem& system, std::vector<double>& out);
// The same into storage of exactly n² values (allocates nothing).
void conductance_matrix_into(const MnaSystem& system, std::span<double> out) noexcept;
// The conductance stamp of one resistor g between nodes a and b (0 = ground)
// into an n×n row-major matrix: the J part of the R stamp.
void add_conductance(std::span<double> out, std::size_t n, NodeId a, NodeId b, double g) noexcept;

// One value per element: Diode v(a) − v(k), OpAmp gain·(v(p) − v(m))/vmax,
// NaN for other kinds: the values the limiting memory holds at x.
// Runs per sample in the block step; grows `out` only when it is short.
void element_voltages(std::span<const Element> elements, std::span<const double> x,
                      std::vector<double>& out) noexcept;

}  // namespace solver
