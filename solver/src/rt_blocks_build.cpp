// Building one solver block: companions, port sources, classification, the
// Jacobian pattern and its fixed-pattern LU.
#include <algorithm>
#include <cmath>
#include <vector>

#include "rt_blocks_elements.hpp"
#include "rt_blocks_reduce.hpp"
#include "solver/assembly.hpp"
#include "solver/mna.hpp"
#include "solver/noise.hpp"
#include "solver/hidden.hpp"
#include "solver/rt_blocks_block.hpp"

namespace solver {
namespace {

double node_value(std::span<const double> x, std::uint64_t node) noexcept {
  return node == 0 ? 0.0 : x[node - 1];
}

}  // namespace

// An entry that is exactly zero at the start (an op-amp input inside its
// current clamp, a junction deep in cut-off) would otherwise fall out of the
// pattern for good and later values there would be neither factored nor
// cleared. The extra positions carry a value far below any pivot, so the
// order and the pivot floor follow the sample.
std::vector<double> analysis_matrix(std::span<const Element> elements, std::size_t n,
                                    std::span<const double> sample) {
  constexpr double kStructural = 1e-300;
  std::vector<double> jm(sample.begin(), sample.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> positions;
  for (const Element& e : elements) rt_detail::structural_positions(e, positions);
  for (const auto& [r, c] : positions) {
    if (r == 0 || c == 0) continue;
    double& v = jm[(r - 1) * n + (c - 1)];
    if (v == 0.0) v = kStructural;
  }
  return jm;
}

std::vector<std::size_t> nonlinear_element_indices(std::span<const Element> elements) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < elements.size(); ++i)
    if (rt_detail::is_junction(elements[i])) out.push_back(i);
  return out;
}

base::Result<SolverBlock> block_build(std::uint64_t n, std::vector<Element> elements,
                                      std::span<const CapEntry> capacitors,
                                      std::span<const BlockPort> ports,
                                      std::vector<double> x0, double dt, double theta,
                                      bool sw_topology, bool reduce) {
  SolverBlock block;

  // companions: g = C / (theta · dt) in parallel with the history source,
  // which starts at g · v so that no capacitor carries a net current
  for (const CapEntry& cap : capacitors) {
    const double g = cap.c / (theta * dt);
    elements.push_back(rt_detail::make_resistor(cap.a, cap.b, g));
    const double i = g * (node_value(x0, cap.a) - node_value(x0, cap.b));
    elements.push_back(rt_detail::make_isrc(cap.a, cap.b, i));
    block.companions.push_back({elements.size() - 1, cap.a, cap.b, g, i});
  }

  // port sources
  for (const BlockPort& port : ports) {
    const double v = node_value(x0, port.node);
    elements.push_back(rt_detail::make_isrc(port.node, 0, v * port.g));
    block.port_sources.push_back({elements.size() - 1, port.g, port.node});
    block.port_values.push_back(v);
  }

  // classification
  block.linear = std::all_of(elements.begin(), elements.end(), rt_detail::is_linear_element);
  if (reduce && sw_topology)
    return base::fail("redukcia bloku nejde spolu s kontrolou topológie (`sw_topology`)");
  block.switch_mode = sw_topology && nofast_switch() &&
                      std::all_of(elements.begin(), elements.end(), rt_detail::passes_switch_test);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (rt_detail::is_opamp2(elements[i])) block.switch_pattern.push_back(0);
    if (rt_detail::is_source(elements[i])) block.source_list.push_back(i);
  }
  block.new_switch_pattern = block.switch_pattern;

  block.system = MnaSystem::from_elements(std::move(elements), n + 1);

  // the linear sub-network eliminated: a nonlinear block only
  if (reduce && !block.linear) {
    auto reduced = make_reduced_network(block.system, block.companions, n);
    if (!reduced) return reduced.failure();
    block.reduced = std::move(*reduced);
  }

  // Newton workspace over the unknowns it iterates, limiting memory at the
  // starting point, and one Jacobian sample that fixes the LU pattern
  const bool is_reduced = block.reduced.has_value();
  const std::size_t k = is_reduced ? block.reduced->kept_count : n;
  block.newton = NewtonWork(k);
  block.newton.tol = 1e-5;
  block.newton.use_limit = true;
  std::vector<double> jm(k * k, 0.0);
  std::vector<double> f(k, 0.0);
  std::vector<double> analysed;
  if (is_reduced) {
    ReducedNetwork& r = *block.reduced;
    for (std::size_t i = 0; i < k; ++i) r.x_kept[i] = x0[r.kept_nodes[i] - 1];
    block_load_sources(r, block.system);
    element_voltages(r.system.elements, r.x_kept, block.newton.limit_mem);
    newton_assemble(r.system, r.x_kept, 1.0, jm, f);
    analysed = analysis_matrix(r.system.elements, k, jm);
    // the Schur complements of every step scale share the pattern
    for (const SchurSet& set : r.schur)
      for (std::size_t p = 0; p < set.s.size(); ++p)
        if (!(set.s[p] == 0.0) && analysed[p] == 0.0) analysed[p] = 1e-300;
  } else {
    element_voltages(block.system.elements, x0, block.newton.limit_mem);
    newton_assemble(block.system, x0, 1.0, jm, f);
    analysed = analysis_matrix(block.system.elements, n, jm);
  }
  auto lu = FixedLu::analyse(analysed, k);
  if (!lu) return base::fail("FixedLu: singulárny Jacobián bloku");
  const LuFillCount fill = lu->fill_count();
  block.newton.bind_lu(std::move(*lu), analysed);
  if (block.switch_mode) block.topology_lu = LuFactors::with_capacity(fill.lower, fill.n, fill.upper);

  block.junction_list = nonlinear_element_indices(block.system.elements);
  block.x_prev = x0;
  block.x_saved = x0;
  block.x_dc = x0;
  block.x_pred = x0;
  block.x = std::move(x0);
  block.port_values_prev = block.port_values;
  block.input_values.assign(block.port_values.size(), 0.0);
  block.companion_history_saved.assign(block.companions.size(), 0.0);
  block.pass_saved.assign(n, 0.0);
  block.node_values.assign(n + 1, 0.0);
  block.rhs_base.assign(n, 0.0);
  block.lu_reuse_jacobian.assign(n * n, 0.0);
  block.dt = dt;
  block.theta = theta;
  block.sw_topology = sw_topology;
  block.noise_seed = 0x9e3779b97f4a7c15ULL ^ (n * 0xd1b54a32d192ed03ULL);
  return block;
}

}  // namespace solver
