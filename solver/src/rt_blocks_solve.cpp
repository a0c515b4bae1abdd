// One Newton step of a block, and the switch-topology path.
//
// A block whose OpAmp2 elements all have kdb = 0 is piecewise linear: each
// OpAmp2 is a switch whose code (input stage clamped or not, internal node
// inside, near or beyond its limit) selects one linear piece. For one
// topology the residual is affine, F(x) = J·x + c - s with s the source
// currents, so one factorization of J and the constant c (`rhs_base`) solve
// it exactly: x* = -J⁻¹·(c - s). The block keeps that model while the
// topology stays, finds earlier ones in an LU cache, and steps across
// topology boundaries in short passes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "rt_blocks_elements.hpp"
#include "solver/assembly.hpp"
#include "solver/mna.hpp"
#include "solver/noise.hpp"
#include "solver/rt_blocks_block.hpp"

namespace solver {
namespace {

// Computes one Newton correction for a block and leaves it in newton.scratch. block_solve takes
// the cheapest valid route: the reduced network, the present topology model, a cached model, a
// held factorization, or a full assembly and factorization. It does not move x; its caller or
// topology_passes adds the step. topology_unchanged is cleared on entry and set again only by
// cached_solve, so it tells the caller that the step is exact for its topology. Companion sources
// must be loaded into the elements before a solve, and block_reset_topology_cache must size the
// cache before models can be swapped through it.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Node values of x + t·dx into block.node_values (entry 0 = ground).
void load_node_values(SolverBlock& block, std::span<const double> dx, double t) noexcept {
  block.node_values[0] = 0.0;
  for (std::size_t j = 0; j < block.x.size(); ++j)
    block.node_values[j + 1] = block.x[j] + (dx.empty() ? 0.0 : t * dx[j]);
}

bool has_cache(const SolverBlock& block) noexcept { return block.lu_cache_capacity > 0; }

// A nonzero capacity alone is not enough: swap_model needs entries that are already allocated. How
// many of them hold a model is tracked apart, in lu_cache_filled.
bool cache_ready(const SolverBlock& block) noexcept {
  return has_cache(block) && block.lu_cache.size() == block.lu_cache_capacity;
}

// cache_keys stays empty above 12 switches, because a key has room for just 12 codes of five bits
// next to the length.
bool keyed(const SolverBlock& block) noexcept {
  return !block.cache_keys.empty() && block.new_switch_pattern.size() <= 12;
}

// Codes of every switch at block.node_values into `out`: over switch_list
// with a cache, else over every OpAmp2 in element order.
void switch_codes(const SolverBlock& block, std::span<std::int8_t> out) noexcept {
  const auto& elements = block.system.elements;
  // switch_list is built in ascending element order, so both paths give a switch the same index
  // and their patterns can be compared. The output needs one slot per OpAmp2.
  if (has_cache(block)) {
    for (std::size_t i = 0; i < block.switch_list.size(); ++i)
      out[i] = switch_state(elements[block.switch_list[i]], block.node_values).code;
    return;
  }
  std::size_t k = 0;
  for (const Element& e : elements) {
    const SwitchState s = switch_state(e, block.node_values);
    if (s.is_switch) out[k++] = s.code;
  }
}

void count_solve(SolverBlock& block, SolveMode mode) noexcept {
  // Plain solves are not charged. A Newton solve is charged before it runs, so one that fails to
  // factor still uses up budget.
  if (mode == SolveMode::Newton) {
    block.newton.iterations += 1;
    block.newton.budget_used += 2;
  }
}

// dx of unknown col_order[i] from f[row_order[i]], less x when asked.
void gather_step(SolverBlock& block, std::span<const double> f, bool less_x) noexcept {
  // The ordering comes from newton.lu even when topology_lu did the solve, so the factors of each
  // topology must share that one fixed ordering. With row_order {1, 0} and col_order {0, 1}, dx[0]
  // is read from f[1].
  const FixedLu& lu = *block.newton.lu;
  std::span<double> dx = block.newton.scratch;
  for (std::size_t i = 0; i < dx.size(); ++i) {
    const std::size_t c = lu.col_order()[i];
    dx[c] = f[lu.row_order()[i]] - (less_x ? block.x[c] : 0.0);
  }
}

// The present topology's model: x* = -J⁻¹·(rhs_base - sources), dx = x* - x.
void cached_solve(SolverBlock& block) noexcept {
  std::span<double> f = block.newton.f;
  // The solve works in place, so rhs_base is copied first and stays good for the next call.
  std::copy(block.rhs_base.begin(), block.rhs_base.end(), f.begin());
  // rhs_base holds no source currents. They are read afresh here, which lets inputs and companion
  // histories change from sample to sample without a new factorization.
  for (const std::size_t i : block.source_list) {
    const rt_detail::SourceTerm s = rt_detail::source_term(block.system.elements[i]);
    if (s.a != 0) f[s.a - 1] -= s.current;
    if (s.b != 0) f[s.b - 1] += s.current;
  }
  for (double& v : f) v = -v;
  block.topology_lu.solve(f);
  gather_step(block, f, /*less_x=*/true);
  block.cached_solves += 1;

  // A linear block has no pieces to leave, so the result needs no topology check.
  if (block.linear) {
    block.topology_unchanged = true;
    return;
  }
  // The switches are read at x + dx, which is x*. The solution is exact only if the piece it was
  // computed on is also the piece it lands in.
  load_node_values(block, block.newton.scratch, 1.0);
  bool same = true;
  const auto& elements = block.system.elements;
  if (has_cache(block)) {
    for (std::size_t i = 0; i < block.switch_list.size() && same; ++i)
      same = switch_state(elements[block.switch_list[i]], block.node_values).code ==
             block.switch_pattern[i];
  } else {
    std::size_t k = 0;
    for (const Element& e : elements) {
      const SwitchState s = switch_state(e, block.node_values);
      if (!s.is_switch) continue;
      if (s.code != block.switch_pattern[k++]) same = false;
    }
  }
  block.topology_unchanged = same;
}

// Pattern, factors and constant describe one topology and must move together. Swapping keeps the
// displaced model alive in the entry. The entry's key is stale afterwards until set_entry_key
// runs.
void swap_model(SolverBlock& block, LuCacheEntry& entry) noexcept {
  std::swap(entry.switch_pattern, block.switch_pattern);
  std::swap(entry.topology_lu, block.topology_lu);
  std::swap(entry.rhs_base, block.rhs_base);
}

void set_entry_key(SolverBlock& block, std::size_t slot) noexcept {
  const auto& pattern = block.lu_cache[slot].switch_pattern;
  if (pattern.size() <= 12 && !block.cache_keys.empty())
    block.cache_keys[slot] = switch_pattern_key(pattern);
}

// Looks the new topology up among the filled cache entries.
std::size_t find_cached(const SolverBlock& block) noexcept {
  // Only filled entries are searched. Unused ones carry an all-zero pattern, which is also the
  // genuine code for every switch inside its limits and would give a false hit. A miss returns the
  // filled count.
  const std::size_t filled = block.lu_cache_filled;
  if (keyed(block)) {
    const std::uint64_t key = switch_pattern_key(block.new_switch_pattern);
    for (std::size_t k = 0; k < filled; ++k)
      if (block.cache_keys[k] == key) return k;
    return filled;
  }
  for (std::size_t k = 0; k < filled; ++k)
    if (std::ranges::equal(block.lu_cache[k].switch_pattern, block.new_switch_pattern)) return k;
  return filled;
}

// rhs_base[r] = f[r] - Σ_c J[r][c]·x[c] + sources of row r.
void compute_rhs_base(SolverBlock& block) noexcept {
  // Needs f as assembled, before it is negated, and J before it is factored. With J = 2, x = 3, f
  // = 5 and a source of 1 into the node, the result is 5 - 6 + 1 = 0. If the source later becomes
  // 4, cached_solve gets x* = 4 / 2 = 2 and dx = -1.
  const std::size_t n = block.unknowns();
  const NewtonWork& nw = block.newton;
  const bool sparse = !block.linear && cache_ready(block) &&
                      block.pattern_rows.size() == n + 1 && nw.lu_failures == 0;
  for (std::size_t r = 0; r < n; ++r) {
    const double* row = nw.jm.data() + r * n;
    double sum = 0.0;
    if (sparse) {
      for (std::uint64_t k = block.pattern_rows[r]; k < block.pattern_rows[r + 1]; ++k)
        sum += row[block.pattern_cols[k]] * block.x[block.pattern_cols[k]];
    }
    // A sparse sum of exactly zero is not relied on; the row is summed again over all columns.
    if (!sparse || sum == 0.0) {
      sum = 0.0;
      for (std::size_t c = 0; c < n; ++c) sum += row[c] * block.x[c];
    }
    block.rhs_base[r] = nw.f[r] - sum;
  }
  // Signs are opposite to those in cached_solve, so the currents taken out here are the ones put
  // back there.
  for (const std::size_t i : block.source_list) {
    const rt_detail::SourceTerm s = rt_detail::source_term(block.system.elements[i]);
    if (s.a != 0) block.rhs_base[s.a - 1] += s.current;
    if (s.b != 0) block.rhs_base[s.b - 1] -= s.current;
  }
}

// Compares x with the point where the held factorization was made, not with the previous iterate,
// so small moves cannot add up unnoticed. A block without junctions passes.
bool junctions_reusable(const SolverBlock& block) noexcept {
  for (const std::size_t i : block.junction_list)
    if (!rt_detail::reuse_passes(block.system.elements[i], block.x, block.jacobian_point,
                                 block.lu_reuse_tolerance))
      return false;
  return true;
}

// The stored conductances stand for the resistors only while the companions
// are at the full step (their R elements then carry the companion g).
bool split_assembly_applies(const SolverBlock& block) noexcept {
  if (!block.linear_part_mode || !block.linear_part_ready || block.switch_mode) return false;
  if (block.companions.empty()) return true;
  // A companion's resistor is the element just before its source: source 5 has its conductance in
  // element 4. The first companion is tested for the whole set.
  const Companion& first = block.companions.front();
  const el::R* r = block.system.elements[first.source_element - 1].get_if<el::R>();
  return r != nullptr && r->g == first.g;
}

}  // namespace

std::uint64_t switch_pattern_key(std::span<const std::int8_t> pattern) noexcept {
  // The length takes the top four bits and the codes the lower 60, so the key is one-to-one up to
  // 12 switches. Each code from -7 to 7 is stored as code + 16: {0, 5} gives 16 · 32 + 21 = 533
  // below a length of 2.
  std::uint64_t key = static_cast<std::uint64_t>(pattern.size()) << 60;
  std::uint64_t groups = 0;
  for (const std::int8_t code : pattern)
    groups = (groups << 5) | ((static_cast<std::uint64_t>(static_cast<std::uint8_t>(code)) & 0x1F) ^ 0x10);
  return key | groups;
}

SwitchState switch_state(const Element& element, std::span<const double> v) noexcept {
  if (!rt_detail::is_opamp2(element)) return {};
  const rt_detail::SwitchParams s = rt_detail::switch_params(element);
  const double u = s.gm * (s.xn + (s.voff + (v[s.p] - v[s.m])));
  // The input part is -5, 0 or 5 and the output part -2 to 2, so their sum is different for each
  // of the 15 combinations. A clamped negative input with the node 0.5 above vmax gives -5 + 1 =
  // -4.
  const int input = s.ilim > std::abs(u) ? 0 : (u > 0.0 ? 5 : -5);
  const double vx = v[s.x];
  int output = std::abs(vx) < s.vmax ? 0 : (std::abs(vx) <= s.vmax + 1.0 ? 1 : 2);
  if (vx < 0.0) output = -output;
  return {true, static_cast<std::int8_t>(input + output)};
}

// Returns false when no factorization is available or it fails; scratch then holds no usable step.
bool block_solve(SolverBlock& block, SolveMode mode) noexcept {
  NewtonWork& nw = block.newton;
  block.topology_unchanged = false;

  // The step here covers the kept nodes only: the caller adds it to x_kept and expands the rest.
  // topology_unchanged stays false on this path.
  if (block.reduced) {
    // the Newton over the kept nodes, with the Schur complement
    ReducedNetwork& r = *block.reduced;
    gather_reduced(block);
    block_load_sources(r, block.system);
    count_solve(block, mode);
    assemble_with_pattern(r.system, r.x_kept, 1.0, nw.jm, nw.f, nw.pattern);
    for (double& v : nw.f) v = -v;
    if (!nw.lu || !nw.lu->factor_solve(nw.jm, nw.f)) return false;
    gather_step(block, nw.f, /*less_x=*/false);
    return true;
  }

  // A linear block factors once and then solves from the model for as long as it stays valid,
  // without reading any switch.
  if (block.switch_mode && block.linear) {
    count_solve(block, mode);
    if (block.switch_model_valid) {
      cached_solve(block);
      return true;
    }
  } else if (block.switch_mode) {
    // topology at x
    load_node_values(block, {}, 0.0);
    switch_codes(block, block.new_switch_pattern);
    const bool same = keyed(block) && cache_ready(block)
                          ? switch_pattern_key(block.new_switch_pattern) ==
                                switch_pattern_key(block.switch_pattern)
                          : std::ranges::equal(block.new_switch_pattern, block.switch_pattern);
    count_solve(block, mode);
    if (block.switch_model_valid && same) {
      cached_solve(block);
      return true;
    }
    if (has_cache(block) && block.switch_model_valid) {
      const std::size_t hit = find_cached(block);
      // The model being left takes the place of the one fetched, so a hit neither fills a slot nor
      // evicts anything.
      if (hit < block.lu_cache_filled) {
        swap_model(block, block.lu_cache[hit]);
        set_entry_key(block, hit);
        block.lu_cache_hits += 1;
        cached_solve(block);
        return true;
      }
    }
    // leaving a known topology: its model goes into the cache
    if (cache_ready(block) && block.switch_model_valid) {
      std::size_t slot;
      // Empty slots are used first, then slots are overwritten in turn: with capacity 2 the stores
      // go to 0, 1, 0, 1.
      if (block.lu_cache_filled < block.lu_cache_capacity) {
        slot = block.lu_cache_filled++;
      } else {
        slot = block.lu_cache_next;
        block.lu_cache_next = (block.lu_cache_next + 1) % block.lu_cache_capacity;
      }
      swap_model(block, block.lu_cache[slot]);
      set_entry_key(block, slot);
    }
  } else {
    count_solve(block, mode);
  }

  // Jacobian reuse: the held factorization while no junction moved far
  const bool reuse = block.lu_reuse && !block.switch_mode && block.lu_reuse_ready &&
                     block.lu_reuse_count < block.lu_reuse_limit && junctions_reusable(block);

  // assemble: split (stored conductances, then the device stamps) or whole
  if (block.linear_part_mode && !block.linear_part_ready && !block.switch_mode &&
      !nw.pattern.empty())
    setup_linear_part(block);
  if (split_assembly_applies(block)) {
    // Assignment rather than addition clears the previous device stamps at the pattern positions.
    // f likewise starts from the linear part times x, and the devices are then added to both.
    for (std::size_t k = 0; k < nw.pattern.size(); ++k) nw.jm[nw.pattern[k]] = block.linear_part_values[k];
    for (std::size_t r = 0; r < nw.f.size(); ++r) {
      double sum = 0.0;
      for (std::uint64_t k = block.linear_part_row_starts[r]; k < block.linear_part_row_starts[r + 1]; ++k)
        sum += block.linear_part_entries[k] * block.x[block.linear_part_cols[k]];
      nw.f[r] = sum;
    }
    newton_assemble_devices(block.system, block.x, 1.0, nw.jm, nw.f);
  } else {
    assemble_with_pattern(block.system, block.x, 1.0, nw.jm, nw.f, nw.pattern);
  }
  // Must come before the sign change and the factorization, which overwrite f and J.
  if (block.switch_mode) compute_rhs_base(block);
  for (double& v : nw.f) v = -v;
  if (!nw.lu) return false;
  if (reuse) {
    // lu_reuse_jacobian holds factors, since it was swapped out of jm after factoring. The
    // residual is fresh and only the slope is old, so reuse affects the step but not the point
    // where the residual vanishes.
    nw.lu->solve_factored(block.lu_reuse_jacobian, nw.f);
    block.lu_reuse_count += 1;
    block.reuse_solves += 1;
    gather_step(block, nw.f, /*less_x=*/false);
    return true;
  }
  if (!nw.lu->factor_solve(nw.jm, nw.f)) {
    // After a cache store the block holds whatever the slot contained before, so the model must
    // not be used until a factorization succeeds.
    block.switch_model_valid = false;
    block.lu_reuse_ready = false;
    return false;
  }
  if (block.lu_reuse && !block.switch_mode) {
    // Hands over the factors without a copy. jacobian_point must record the same x, because
    // junctions_reusable measures from it.
    std::swap(nw.jm, block.lu_reuse_jacobian);
    std::ranges::copy(block.x, block.jacobian_point.begin());
    block.lu_reuse_ready = true;
    block.lu_reuse_count = 0;
  }
  if (block.switch_mode) {
    block.switch_factorizations += 1;
    nw.lu->factors_into(nw.jm, block.topology_lu);
    if (!cache_ready(block)) std::ranges::copy(nw.jm, block.lu_reuse_jacobian.begin());
    std::ranges::copy(block.new_switch_pattern, block.switch_pattern.begin());
    // A non-finite constant does not stop this step, but it keeps the model from being used again.
    block.switch_model_valid = std::all_of(block.rhs_base.begin(), block.rhs_base.end(),
                                           [](double v) { return std::isfinite(v); });
  }
  gather_step(block, nw.f, /*less_x=*/false);
  return true;
}

// Steps from topology to topology along the Newton direction, stopping just
// past the first switching point each time, until a solve keeps its topology.
bool topology_passes(SolverBlock& block) noexcept {
  // x_pred is put back on exit because the Newton ladder restarts from it when the passes fail. x
  // itself is then left wherever the last pass moved it.
  std::ranges::copy(block.x_pred, block.pass_saved.begin());
  std::span<const double> dx = block.newton.scratch;
  bool accepted = false;
  for (std::uint64_t pass = 0; pass < block.max_topology_passes; ++pass) {
    load_companion_sources(block);
    if (!block_solve(block, SolveMode::Newton)) break;
    double largest = 0.0;
    bool finite = true;
    for (const double d : dx) {
      // The flag is needed because std::max keeps its first argument when the second is NaN, so
      // largest would hide it.
      if (!std::isfinite(d)) finite = false;
      largest = std::max(largest, std::abs(d));
    }
    if (!finite) break;
    // A fresh factorization leaves topology_unchanged false, so a newly met topology needs at
    // least one more pass before it can be accepted.
    if (block.topology_unchanged && largest <= block.max_step) {
      for (std::size_t j = 0; j < dx.size(); ++j) block.x[j] += dx[j];
      block.topology_accepts += 1;
      accepted = true;
      break;
    }
    // first switching point along dx
    auto at = [&](std::uint64_t node) { return node == 0 ? 0.0 : block.x[node - 1]; };
    auto d_at = [&](std::uint64_t node) { return node == 0 ? 0.0 : dx[node - 1]; };
    double t_star = kInf;
    auto consider = [&](double t) {
      // Crossings behind x or practically at it are ignored, so a boundary just stepped over does
      // not stop the next pass again.
      if (t > 1e-12 && t < t_star) t_star = t;
    };
    for (const std::size_t i : block.switch_list) {
      const rt_detail::SwitchParams s = rt_detail::switch_params(block.system.elements[i]);
      const double d_in = d_at(s.p) - d_at(s.m);
      if (d_in != 0.0) {
        // Solves gm·(c + t·d_in) = ±ilim for t. With ilim / gm = 2, c = 0.5 and d_in = 3 the
        // crossings are at 0.5 and about -0.83, and only the first counts.
        const double c = s.xn + (s.voff + (at(s.p) - at(s.m)));
        consider((s.ilim / s.gm - c) / d_in);
        consider((-s.ilim / s.gm - c) / d_in);
      }
      const double d_x = d_at(s.x);
      // The four limits are the ones where switch_state changes its output part. With vmax = 10,
      // vx = 9.5 and d_x = 2 the crossings ahead are at 0.25 and 0.75.
      if (s.x != 0 && d_x != 0.0) {
        const double vx = at(s.x);
        consider((s.vmax - vx) / d_x);
        consider((-s.vmax - vx) / d_x);
        consider((s.vmax + 1.0 - vx) / d_x);
        consider((-(s.vmax + 1.0) - vx) / d_x);
      }
    }
    // The small overshoot puts x on the far side, so the next pass reads the new code: 0.25
    // becomes 0.250000125. Without a crossing the full step is taken.
    double h = std::isfinite(t_star) ? std::min(t_star * 1.0000001 + 1e-7, 1.0) : 1.0;
    // Scales the whole vector and keeps its direction: largest = 8, h = 0.5 and max_step = 2 give
    // h = 0.25.
    if (largest * h > block.max_step) h = block.max_step / largest;
    for (std::size_t j = 0; j < dx.size(); ++j) block.x[j] += h * dx[j];
  }
  std::ranges::copy(block.pass_saved, block.x_pred.begin());
  return accepted;
}

// Turns flat positions r·n + c, which must be in ascending order, into row starts and columns. For
// n = 3, {0, 2, 4, 6, 8} gives starts {0, 2, 3, 5} and columns {0, 2, 1, 0, 2}. With no pattern
// the starts stay empty and compute_rhs_base sums full rows.
void build_pattern_rows(SolverBlock& block) {
  block.pattern_rows.clear();
  block.pattern_cols.clear();
  const auto& positions = block.newton.pattern;
  const std::size_t n = block.unknowns();
  if (positions.empty() || n == 0) return;
  std::size_t k = 0;
  for (std::size_t r = 0; r < n; ++r) {
    block.pattern_rows.push_back(block.pattern_cols.size());
    for (; k < positions.size() && positions[k] / n == r; ++k)
      block.pattern_cols.push_back(static_cast<std::uint32_t>(positions[k] % n));
  }
  block.pattern_rows.push_back(block.pattern_cols.size());
}

void block_reset_topology_cache(SolverBlock& block, std::uint64_t capacity) {
  block.lu_cache_capacity = capacity;
  block.lu_cache_filled = 0;
  block.lu_cache_next = 0;
  block.lu_cache.clear();
  // Rebuilt even for capacity 0, because topology_passes walks this list with or without a cache.
  block.switch_list.clear();
  for (std::size_t i = 0; i < block.system.elements.size(); ++i)
    if (rt_detail::is_opamp2(block.system.elements[i])) block.switch_list.push_back(i);
  block.cache_keys.clear();
  if (capacity == 0) return;
  // Without a factorization object there is no fill count to size entries by, so the cache is
  // switched off.
  if (!block.newton.lu) {
    block.lu_cache_capacity = 0;
    return;
  }
  const LuFillCount fill = block.newton.lu->fill_count();
  const std::size_t switches = block.switch_list.size();
  block.lu_cache.reserve(capacity);
  // Patterns and constants get their full size, not just reserved room: after a swap they become
  // the block's own arrays, which block_solve writes by index.
  for (std::uint64_t k = 0; k < capacity; ++k)
    block.lu_cache.push_back({std::vector<std::int8_t>(switches, 0),
                              LuFactors::with_capacity(fill.lower, fill.n, fill.upper),
                              std::vector<double>(block.unknowns(), 0.0)});
  // A valid present model keeps its factors: only their room grows.
  block.topology_lu.lower_entries.reserve(fill.lower);
  block.topology_lu.upper_rows.reserve(fill.n);
  block.topology_lu.upper_entries.reserve(fill.upper);
  if (switches <= 12) block.cache_keys.assign(capacity, 0);
  build_pattern_rows(block);
}

}  // namespace solver
