// Exact elimination of a block's linear nodes (Schur complement), the
// per-solve source loading and recovery of the eliminated nodes, and the
// stored linear conductances of the split assembly.
//
// With G the conductances of the block's resistors and companions, b the
// source currents (F = G·x + devices(x_k) − b), and k/e the kept (device)
// and eliminated nodes, the e rows are linear and solve exactly:
//   x_e = Gee⁻¹·(b_e − Gek·x_k),
//   F_k = (Gkk − Gke·Gee⁻¹·Gek)·x_k + devices(x_k) − b_k + Gke·Gee⁻¹·b_e.
// The reduced system carries the bracket as its dense linear part, for each
// of the four step scales of the sub-step ladder.
#include <algorithm>
#include <bit>

#include "rt_blocks_elements.hpp"
#include "rt_blocks_reduce.hpp"
#include "solver/assembly.hpp"
#include "solver/dense_solve.hpp"
#include "solver/internal_error.hpp"
#include "solver/rt_blocks_block.hpp"

namespace solver {
namespace {

// Pivots of the linear sub-network's elimination; any conductance network
// with gmin on its nodes stays far above this.
constexpr PivotRule kSchurPivot{1e-300, true};
// Added to the diagonal of eliminated nodes only.
constexpr double kGmin = 1e-9;

// False for the elements whose effect is linear: resistors go into the conductance matrix and the
// three source kinds into the right-hand side. All other kinds are kept as devices.
bool stays_in_block(const Element& e) noexcept {
  switch (e.kind()) {
    case ElementKind::R:
    case ElementKind::Isrc:
    case ElementKind::Noise:
    case ElementKind::Noise1f: return false;
    default: return true;
  }
}

}  // namespace

// All four matrices are stored row by row, for m kept and e eliminated nodes.
SchurSet SchurSet::zeroed(std::size_t m, std::size_t e) {
  return {std::vector<double>(m * m, 0.0), std::vector<double>(m * e, 0.0),
          std::vector<double>(e * e, 0.0), std::vector<double>(e * m, 0.0)};
}

// Rebuilds the matrices for all step scales in storage that make_reduced_network has sized. On
// false, the sets of earlier scales have already been overwritten.
bool reduce_linear_subnetwork(ReducedNetwork& r, const MnaSystem& system,
                              std::span<const Companion> companions) noexcept {
  // Marks the matrix in linear_part as stale, so the next block_load_sources copies it again even
  // if the scale index is unchanged.
  r.loaded_scale = kNoScale;
  const std::size_t n = r.node_map.size() - 1;
  const std::size_t m = r.kept_count;
  const std::size_t e = r.eliminated_count;
  require(r.g_full.size() == n * n && r.augmented.size() == 2 * e * e,
          "reduce_linear_subnetwork: work storage of another block");
  for (std::size_t si = 0; si < kStepScales; ++si) {
    // The scale doubles with each index: 1, 2, 4, 8.
    const double scale = static_cast<double>(std::uint64_t{1} << si);
    std::ranges::fill(r.g_full, 0.0);
    for (std::size_t i = 0; i < system.elements.size(); ++i) {
      const el::R* res = system.elements[i].get_if<el::R>();
      // Resistors that stand for companions are left out here, because the next loop adds their
      // conductance times the scale; otherwise they would count twice.
      if (res && r.companion_mask[i] == 0) add_conductance(r.g_full, n, res->a, res->b, res->g);
    }
    for (const Companion& c : companions) add_conductance(r.g_full, n, c.a, c.b, c.g * scale);
    // Without this, an eliminated node touched only by a current source would have an all-zero row
    // and the elimination would fail.
    for (const std::uint64_t node : r.back_nodes) r.g_full[(node - 1) * n + (node - 1)] += kGmin;
    // Node numbers start at 1 because ground has no row, hence the shift.
    const auto g = [&](std::uint64_t row, std::uint64_t col) {
      return r.g_full[(row - 1) * n + (col - 1)];
    };

    // Gee⁻¹ by elimination against the identity
    std::span<double> gee(r.augmented.data(), e * e);
    std::span<double> inverse(r.augmented.data() + e * e, e * e);
    std::ranges::fill(inverse, 0.0);
    for (std::size_t i = 0; i < e; ++i) {
      inverse[i * e + i] = 1.0;
      for (std::size_t j = 0; j < e; ++j) gee[i * e + j] = g(r.back_nodes[i], r.back_nodes[j]);
    }
    // A truthy result reports a rejected pivot. Otherwise the identity in the right half has
    // become Gee⁻¹.
    if (dense_solve_columns(gee, inverse, e, e, kSchurPivot)) return false;

    SchurSet& set = r.schur[si];
    std::ranges::copy(inverse, set.back_q.begin());
    for (std::size_t i = 0; i < e; ++i)
      for (std::size_t k = 0; k < m; ++k) set.back_p[i * m + k] = g(r.back_nodes[i], r.kept_nodes[k]);
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < e; ++j) {
        double sum = 0.0;
        for (std::size_t l = 0; l < e; ++l) sum += g(r.kept_nodes[i], r.back_nodes[l]) * set.back_q[l * e + j];
        // gain is Gke·Gee⁻¹. It is finished before the next loop, which multiplies it by Gek, and
        // block_load_sources uses it again on the sources.
        set.gain[i * e + j] = sum;
      }
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t k = 0; k < m; ++k) {
        double sum = 0.0;
        for (std::size_t j = 0; j < e; ++j) sum += set.gain[i * e + j] * set.back_p[j * m + k];
        // With conductance 1 from a kept to an eliminated node and 1 from there to ground, and
        // kGmin neglected, Gee is 2 and gain is -0.5. The result is 1 - 0.5 = 0.5, the two
        // resistors in series.
        set.s[i * m + k] = g(r.kept_nodes[i], r.kept_nodes[k]) - sum;
      }
  }
  return true;
}

// Runs before the reduced solve, and before expand_reduced, which reads the inner_rhs left here.
// The system must be the full one the reduction was made from, since reduced_sources holds indices
// into its elements.
void block_load_sources(ReducedNetwork& r, const MnaSystem& system) noexcept {
  std::ranges::fill(r.b, 0.0);
  for (const std::size_t i : r.reduced_sources) {
    const rt_detail::SourceTerm s = rt_detail::source_term(system.elements[i]);
    r.b[s.a] += s.current;
    r.b[s.b] -= s.current;
  }
  // Ground gathers the return currents of grounded sources but has no equation.
  r.b[0] = 0.0;
  const std::size_t e = r.eliminated_count;
  for (std::size_t j = 0; j < e; ++j) r.inner_rhs[j] = r.b[r.back_nodes[j]];

  require(r.scale_index < kStepScales && r.system.linear_part.has_value(),
          "block_load_sources: not a reduced block");
  const SchurSet& set = r.schur[r.scale_index];
  LinearPart& part = *r.system.linear_part;
  // The matrix depends only on the step scale, so it is copied only when that changes; the source
  // vector below is rebuilt on each call.
  if (r.scale_index != r.loaded_scale) {
    require(part.matrix.size() == set.s.size(), "block_load_sources: Schur set of another size");
    std::ranges::copy(set.s, part.matrix.begin());
    r.loaded_scale = r.scale_index;
  }
  for (std::size_t i = 0; i < r.kept_count; ++i) {
    double sum = 0.0;
    for (std::size_t j = 0; j < e; ++j) sum += set.gain[i * e + j] * r.inner_rhs[j];
    // These are the constant terms of F_k, hence the minus on b. In the series example above, 1 A
    // into the eliminated node gives -0.5, so half of it arrives at the kept node.
    part.sources[i] = -r.b[r.kept_nodes[i]] + sum;
  }
}

// Copies the kept nodes' values from the block's full vector into the reduced one; expand_reduced
// goes the other way. The block must have a reduction.
void gather_reduced(SolverBlock& block) noexcept {
  ReducedNetwork& r = *block.reduced;
  for (std::size_t i = 0; i < r.kept_nodes.size(); ++i) r.x_kept[i] = block.x[r.kept_nodes[i] - 1];
}

void expand_reduced(SolverBlock& block) noexcept {
  ReducedNetwork& r = *block.reduced;
  const std::size_t m = r.kept_count;
  const std::size_t e = r.eliminated_count;
  // The set must belong to the scale used in the last block_load_sources, or the recovered
  // voltages would not fit the kept ones.
  const SchurSet& set = r.schur[std::min<std::uint64_t>(r.scale_index, kStepScales - 1)];
  for (std::size_t i = 0; i < m; ++i) block.x[r.kept_nodes[i] - 1] = r.x_kept[i];
  for (std::size_t i = 0; i < e; ++i) {
    double v = r.inner_rhs[i];
    for (std::size_t k = 0; k < m; ++k) v -= set.back_p[i * m + k] * r.x_kept[k];
    r.inner_values[i] = v;
  }
  // A separate loop, because each eliminated voltage needs the complete vector b_e − Gek·x_k, not
  // just its own entry.
  for (std::size_t i = 0; i < e; ++i) {
    double v = 0.0;
    for (std::size_t k = 0; k < e; ++k) v += set.back_q[i * e + k] * r.inner_values[k];
    block.x[r.back_nodes[i] - 1] = v;
  }
}

base::Result<std::optional<ReducedNetwork>> make_reduced_network(
    const MnaSystem& system, std::span<const Companion> companions, std::size_t n) {
  ReducedNetwork r;
  // A node is kept if at least one device element touches it; ground is never marked.
  std::vector<std::uint8_t> marked(n + 1, 0);
  for (std::size_t i = 0; i < system.elements.size(); ++i) {
    const Element& el = system.elements[i];
    if (stays_in_block(el)) {
      for (const std::uint64_t node : rt_detail::all_nodes(el))
        if (node != 0) marked[node] = 1;
      r.kept_elements.push_back(i);
    } else if (el.kind() != ElementKind::R) {
      r.reduced_sources.push_back(i);
    }
  }
  r.node_map.assign(n + 1, 0);
  for (std::uint64_t node = 1; node <= n; ++node) {
    if (marked[node]) {
      r.kept_nodes.push_back(node);
      // Read after the push, so reduced numbers start at 1. With n = 4 and devices on nodes 2 and
      // 4, the map is 0, 0, 1, 0, 2, and nodes 1 and 3 are eliminated.
      r.node_map[node] = r.kept_nodes.size();
    } else {
      r.back_nodes.push_back(node);
    }
  }
  const std::size_t m = r.kept_nodes.size();
  const std::size_t e = r.back_nodes.size();
  if (m == 0 || e == 0) return std::optional<ReducedNetwork>{};

  std::vector<Element> kept;
  for (const std::size_t i : r.kept_elements) {
    kept.push_back(system.elements[i]);
    // Kept elements touch only marked nodes and ground, so the zero entries of eliminated nodes
    // are not used here.
    rt_detail::renumber_nodes(kept.back(), r.node_map);
  }
  r.system = MnaSystem::from_elements(std::move(kept), m + 1);
  LinearPart part;
  for (std::uint64_t k = 1; k <= m; ++k) part.nodes.push_back(k);
  part.matrix.assign(m * m, 0.0);
  part.sources.assign(m, 0.0);
  r.system.linear_part = std::move(part);
  r.system.fast_exp = system.fast_exp;

  r.companion_mask.assign(system.elements.size(), 0);
  // source_element counts from 1, the mask from 0.
  for (const Companion& c : companions) r.companion_mask[c.source_element - 1] = 1;
  for (SchurSet& set : r.schur) set = SchurSet::zeroed(m, e);
  r.x_kept.assign(m, 0.0);
  r.b.assign(n + 1, 0.0);
  r.inner_rhs.assign(e, 0.0);
  r.inner_values.assign(e, 0.0);
  r.g_full.assign(n * n, 0.0);
  r.augmented.assign(2 * e * e, 0.0);
  // The counts and all work storage must be set before the call below, which checks the sizes and
  // writes into them.
  r.kept_count = m;
  r.eliminated_count = e;
  r.scale_index = 0;
  if (!reduce_linear_subnetwork(r, system, companions))
    return base::fail("redukcia: singulárna lineárna podsieť bloku");
  return std::optional<ReducedNetwork>{std::move(r)};
}

// Stores the block's constant conductances twice: as values in the order of the Newton pattern,
// and as compressed rows.
void setup_linear_part(SolverBlock& block) {
  const std::size_t n = block.unknowns();
  const auto& pattern = block.newton.pattern;
  block.linear_part_dense.resize(n * n);
  conductance_matrix_into(block.system, block.linear_part_dense);
  const std::vector<double>& g = block.linear_part_dense;
  // Written as a negation so that NaN counts as nonzero.
  const auto nonzero = [](double v) { return !(v == 0.0); };
  const auto total = std::ranges::count_if(g, nonzero);
  const auto on_pattern =
      std::ranges::count_if(pattern, [&](std::size_t p) { return nonzero(g[p]); });
  // A nonzero entry outside the pattern would have no slot in the stored values, so the mode is
  // switched off and nothing further is stored.
  if (total != on_pattern) {
    block.linear_part_mode = false;
    return;
  }
  block.linear_part_values.clear();
  for (const std::size_t p : pattern) block.linear_part_values.push_back(g[p]);
  block.linear_part_row_starts.clear();
  block.linear_part_cols.clear();
  block.linear_part_entries.clear();
  block.linear_part_row_starts.push_back(0);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t c = 0; c < n; ++c)
      if (nonzero(g[r * n + c])) {
        block.linear_part_cols.push_back(static_cast<std::uint32_t>(c));
        block.linear_part_entries.push_back(g[r * n + c]);
      }
    // Row r occupies the entries from start r up to start r + 1. The matrix with rows (5, 0) and
    // (1, 2) gives starts 0, 1, 3 and columns 0, 0, 1.
    block.linear_part_row_starts.push_back(block.linear_part_cols.size());
  }
  block.linear_part_ready = true;
}

}  // namespace solver
