/*
 * Wraps newton_assemble with the clearing it depends on, since stamping only adds into the
 * Jacobian and residual. The first assembly with an empty pattern clears all n² entries and
 * records the nonzero positions; later ones with that pattern clear just those. The remaining
 * helpers build the resistor-only matrix and per-element control voltages from the same system.
 */
#include "solver/assembly.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "solver/devices.hpp"
#include "solver/mna.hpp"

namespace solver {
namespace {

void clear_at(std::span<double> jm, const JacobianPattern& pattern) noexcept {
  for (const std::size_t p : pattern) {
    require(p < jm.size(), "assembly: pattern position beyond the Jacobian");
    jm[p] = 0.0;
  }
}

void clear_residual(std::span<double> f, std::size_t n) noexcept {
  require(f.size() >= n, "assembly: residual shorter than the unknowns");
  std::fill_n(f.begin(), n, 0.0);
}

void clear_all(std::span<double> jm, std::span<double> f, std::size_t n) noexcept {
  require(jm.size() >= n * n, "assembly: Jacobian shorter than n²");
  std::fill_n(jm.begin(), n * n, 0.0);
  clear_residual(f, n);
}

}  // namespace

// The pattern must cover every position a later assembly can write: an entry outside it is not
// cleared and would add up from call to call. Empty the pattern to force a full clear and a new
// recording, which may allocate.
void assemble_with_pattern(const MnaSystem& system, std::span<const double> x, double lambda,
                           std::span<double> jm, std::span<double> f,
                           JacobianPattern& pattern) noexcept {
  const std::size_t n = system.n;
  if (!pattern.empty()) {
    clear_at(jm, pattern);
    clear_residual(f, n);
    newton_assemble(system, x, lambda, jm, f);
    return;
  }
  clear_all(jm, f, n);
  newton_assemble(system, x, lambda, jm, f);
  // record what the factorisation will see (NaN counts as a value)
  for (std::size_t p = 0; p < n * n; ++p) {
    // Positions are flat row-major indexes: with n = 3, p = 5 is row 2, column 3.
    if (!(jm[p] == 0.0)) pattern.push_back(p);
  }
}

bool assemble_limited(const MnaSystem& system, std::span<const double> x,
                      std::optional<std::span<double>> limit_mem, double lambda,
                      std::span<double> jm, std::span<double> f,
                      JacobianPattern& pattern) noexcept {
  // Limiting needs both the memory and a recorded pattern. Otherwise the plain assembly runs, the
  // memory is not used and the result is false.
  if (limit_mem && !pattern.empty()) {
    clear_at(jm, pattern);
    clear_residual(f, system.n);
    return newton_assemble(system, x, *limit_mem, lambda, jm, f);
  }
  assemble_with_pattern(system, x, lambda, jm, f, pattern);
  return false;
}

bool assemble_cleared(const MnaSystem& system, std::span<const double> x, double lambda,
                      std::span<double> jm, std::span<double> f) noexcept {
  clear_all(jm, f, system.n);
  return newton_assemble(system, x, lambda, jm, f);
}

// The Jacobian here is scratch that newton_assemble requires; λ = 1 leaves the sources at full
// scale.
std::vector<double> residual_at(const MnaSystem& system, std::span<const double> x) {
  std::vector<double> jm(system.n * system.n, 0.0);
  std::vector<double> f(system.n, 0.0);
  newton_assemble(system, x, 1.0, jm, f);
  return f;
}

// With n = 3, a = 1, b = 3, g is added at indexes 0 and 8 and subtracted at 2 and 6. A ground end
// leaves only the other node's diagonal.
void add_conductance(std::span<double> out, std::size_t n, NodeId a, NodeId b, double g) noexcept {
  require(a <= n && b <= n && out.size() >= n * n, "add_conductance: node beyond the matrix");
  // same order as the R stamp: (a, a), (b, b), (a, b), (b, a)
  if (a != 0) out[(a - 1) * n + (a - 1)] += g;
  if (b != 0) out[(b - 1) * n + (b - 1)] += g;
  if (a != 0 && b != 0) {
    out[(a - 1) * n + (b - 1)] -= g;
    out[(b - 1) * n + (a - 1)] -= g;
  }
}

// Every diagonal starts at GMIN, so a node without resistors still has a nonzero entry.
void conductance_matrix_into(const MnaSystem& system, std::span<double> out) noexcept {
  const std::size_t n = system.n;
  require(out.size() == n * n, "conductance_matrix: storage is not n²");
  std::fill(out.begin(), out.end(), 0.0);
  for (std::size_t i = 0; i < n; ++i) out[i * n + i] = device::GMIN;
  for (const Element& e : system.elements)
    if (const auto* r = e.get_if<el::R>()) add_conductance(out, n, r->a, r->b, r->g);
}

void conductance_matrix(const MnaSystem& system, std::vector<double>& out) {
  out.assign(system.n * system.n, 0.0);
  conductance_matrix_into(system, out);
}

// Entry i belongs to element i; NaN marks kinds without such a voltage.
void element_voltages(std::span<const Element> elements, std::span<const double> x,
                      std::vector<double>& out) noexcept {
  out.resize(elements.size());
  const auto v = [&](NodeId k) {
    require(k <= x.size(), "element_voltages: node beyond the node voltages");
    return k == 0 ? 0.0 : x[k - 1];
  };
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    if (const auto* d = e.get_if<el::Diode>()) {
      out[i] = v(d->a) - v(d->k);
    } else if (const auto* a = e.get_if<el::OpAmp>()) {
      // Drive relative to vmax: gain 1000, 0.01 V across the inputs and vmax 10 give 1.
      out[i] = a->gain * (v(a->p) - v(a->m)) / a->vmax;
    } else {
      out[i] = std::numeric_limits<double>::quiet_NaN();
    }
  }
}

}  // namespace solver
