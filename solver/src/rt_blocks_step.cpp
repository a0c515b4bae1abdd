// The per-sample step of one block.
//
// Capacitors are theta-method companions: G = C/(theta·dt) in parallel with
// a history source; after a step v, with beta = (1 - theta)/theta,
//   history <- beta·(G·v - history) + G·v.
// The step tries, in order: one linearised solve from the predicted point
// (2·x - x_prev) accepted when no junction moved far; topology passes for
// switch-mode blocks; a line-search Newton; the same with twice the
// iterations; 2, 4 and 8 sub-steps; a damped Newton with small steps. It
// leaves with a new finite state (accepted), the previous state and inputs
// (held, when the iteration budget ran out), or the start state (failed).
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "rt_blocks_elements.hpp"
#include "solver/assembly.hpp"
#include "solver/companion.hpp"
#include "solver/mna.hpp"
#include "solver/noise.hpp"
#include "solver/rt_blocks_block.hpp"

namespace solver {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

void update_companions(SolverBlock& block) noexcept {
  companions_advance(block.system.elements, block.companions, block.x, block.theta);
}

void set_companion_order(SolverBlock& block, std::uint64_t k) noexcept {
  companions_set_divisor(block.system.elements, block.companions, block.x, block.theta, k);
  // a reduced block takes the Schur set of the sub-step
  if (block.reduced)
    block.reduced->scale_index = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::countr_zero(k)), 3);
}

// The limiting memory at node values x (a reduced block: at x's kept nodes,
// which become x_kept).
void limit_memory_at(SolverBlock& block, std::span<const double> x) noexcept {
  if (!block.reduced) {
    element_voltages(block.system.elements, x, block.newton.limit_mem);
    return;
  }
  ReducedNetwork& r = *block.reduced;
  for (std::size_t i = 0; i < r.kept_nodes.size(); ++i) r.x_kept[i] = x[r.kept_nodes[i] - 1];
  element_voltages(r.system.elements, r.x_kept, block.newton.limit_mem);
}

void reset_limit_memory(SolverBlock& block) noexcept { limit_memory_at(block, block.x_saved); }

// A Newton run on the system the block iterates: its own, or for a reduced
// block the kept nodes with the present sources, expanded afterwards.
template <class Run>
NewtonStatus run_newton(SolverBlock& block, Run&& run) noexcept {
  if (!block.reduced) return run(block.system, std::span<double>(block.x));
  ReducedNetwork& r = *block.reduced;
  gather_reduced(block);
  block_load_sources(r, block.system);
  const NewtonStatus status = run(r.system, std::span<double>(r.x_kept));
  expand_reduced(block);
  return status;
}

// Line-search Newton at sub-step order k (k = 1: the full step).
bool block_newton(SolverBlock& block, std::uint64_t k, std::uint64_t count) noexcept {
  if (k != 1 || !companions_at_full_step(block.system.elements, block.companions))
    set_companion_order(block, k);
  load_companion_sources(block);
  const NewtonStatus r = run_newton(block, [&](const MnaSystem& system, std::span<double> x) {
    return newton_line_search(system, x, 1.0, count, block.max_step, block.newton);
  });
  return r.ok() && r.converged;
}

bool all_junctions_pass(const SolverBlock& block) noexcept {
  for (const std::size_t i : block.junction_list)
    if (!rt_detail::junction_passes(block.system.elements[i], block.x, block.x_pred,
                                    block.max_junction_step))
      return false;
  return true;
}

// The finiteness test and residual of an accepted step; false: the step fails.
bool finish_accept(SolverBlock& block, bool update) noexcept {
  double largest = 0.0;
  for (std::size_t j = 0; j < block.x.size(); ++j) {
    const double d = std::abs(block.x[j] - block.x_saved[j]);
    if (!std::isfinite(d)) return false;
    largest = std::max(largest, d);
  }
  block.residual = largest;
  if (update) update_companions(block);
  return true;
}

enum class Outcome { Accept, AcceptNoUpdate, Fail, Hold, FinalWithCorrection, FinalNoCorrection };

bool budget_spent(const SolverBlock& block) noexcept {
  return block.newton.budget_used >= block.newton.budget_limit;
}

// The Newton ladder after the one-step solve did not settle the sample.
Outcome iterate(SolverBlock& block, std::uint64_t budget) noexcept {
  const std::uint64_t iters = block.max_newton_iterations;
  NewtonWork& nw = block.newton;

  nw.budget_limit = budget == kUnlimitedBudget ? kUnlimitedBudget
                                               : nw.budget_used + std::max<std::uint64_t>(budget, 3);

  // Newton from the predicted point
  std::copy(block.x_pred.begin(), block.x_pred.end(), block.x.begin());
  reset_limit_memory(block);
  if (block_newton(block, 1, iters)) return Outcome::Accept;
  if (budget_spent(block)) return Outcome::FinalWithCorrection;

  // from the start values, with twice the iterations
  block.fallbacks += 1;
  restore_step(block);
  if (!block.no_fallback) {
    if (block_newton(block, 1, 2 * iters)) return Outcome::Accept;
    if (budget_spent(block)) return Outcome::FinalWithCorrection;
  }

  // sub-steps: halves, quarters, eighths, inputs interpolated across the sample
  for (const std::uint64_t k : {2u, 4u, 8u}) {
    if (k > 2 && budget_spent(block)) return Outcome::FinalNoCorrection;
    restore_step(block);
    bool all = true;
    for (std::uint64_t s = 1; s <= k && all; ++s) {
      apply_inputs(block, static_cast<double>(s) / static_cast<double>(k));
      limit_memory_at(block, block.x);
      all = block_newton(block, k, iters);
      if (all) update_companions(block);
    }
    if (all) {
      set_companion_order(block, 1);
      apply_inputs(block, 1.0);
      return Outcome::AcceptNoUpdate;
    }
  }

  // damped Newton with small steps
  if (budget_spent(block)) return Outcome::FinalNoCorrection;
  restore_step(block);
  apply_inputs(block, 1.0);
  load_companion_sources(block);
  nw.use_limit = false;
  const NewtonStatus r = run_newton(block, [&](const MnaSystem& system, std::span<double> x) {
    return newton_damped(system, x, 1.0, 400, 0.08, nw);
  });
  nw.use_limit = true;
  if (r.ok() && r.converged) return Outcome::Accept;
  return budget_spent(block) ? Outcome::FinalNoCorrection : Outcome::Fail;
}

}  // namespace

void load_companion_sources(SolverBlock& block) noexcept {
  companions_load_sources(block.system.elements, block.companions);
}

void apply_inputs(SolverBlock& block, double s) noexcept {
  for (std::size_t i = 0; i < block.port_sources.size(); ++i) {
    const PortSource& port = block.port_sources[i];
    if (double* current = rt_detail::isrc_current(block.system.elements[port.element]))
      *current =
          ((block.port_values[i] - block.port_values_prev[i]) * s + block.port_values_prev[i]) *
          port.g;
  }
}

void restore_step(SolverBlock& block) noexcept {
  std::copy(block.x_saved.begin(), block.x_saved.end(), block.x.begin());
  if (block.reduced) block.reduced->scale_index = 0;
  reset_limit_memory(block);
  companions_restore(block.system.elements, block.companions, block.companion_history_saved);
}

BlockStepResult block_step(SolverBlock& block, std::uint64_t budget) noexcept {
  NewtonWork& nw = block.newton;
  const std::size_t n = block.unknowns();
  block.skipped = false;

  // noise draws of this sample
  if (block.noise_gain > 0.0) {
    device_noise(block.system.elements, block.noise_seed, 0.5 / block.dt, block.noise_gain);
    // a reduced block stamps its devices from copies
    if (block.reduced)
      for (std::size_t k = 0; k < block.reduced->kept_elements.size(); ++k)
        rt_detail::copy_noise_draws(block.system.elements[block.reduced->kept_elements[k]],
                                    block.reduced->system.elements[k]);
  }

  // save the start state
  std::copy(block.x.begin(), block.x.end(), block.x_saved.begin());
  for (std::size_t i = 0; i < block.companions.size(); ++i)
    block.companion_history_saved[i] = block.companions[i].history;
  block.iterations_at_start = nw.budget_used;

  Outcome outcome = Outcome::Fail;
  if (block.linear) {
    // linear block: one exact solve
    load_companion_sources(block);
    if (block_solve(block, SolveMode::Plain)) {
      for (std::size_t j = 0; j < n; ++j) block.x[j] += nw.scratch[j];
      std::copy(block.x_saved.begin(), block.x_saved.end(), block.x_prev.begin());
      outcome = Outcome::Accept;
    }
  } else {
    // predict
    if (block.predict)
      for (std::size_t j = 0; j < n; ++j) block.x[j] = 2.0 * block.x[j] - block.x_prev[j];
    std::copy(block.x_saved.begin(), block.x_saved.end(), block.x_prev.begin());
    std::copy(block.x.begin(), block.x.end(), block.x_pred.begin());
    load_companion_sources(block);

    // one-step solve, taken entry by entry while each entry is sane (a
    // reduced block: its kept nodes, the others recovered from them)
    bool taken = block_solve(block, SolveMode::Newton);
    std::span<double> unknowns = block.reduced ? std::span<double>(block.reduced->x_kept)
                                               : std::span<double>(block.x);
    for (std::size_t j = 0; taken && j < unknowns.size(); ++j) {
      const double d = nw.scratch[j];
      if (!std::isfinite(d) || std::abs(d) > block.max_step) {
        taken = false;
      } else {
        unknowns[j] += d;
      }
    }
    if (taken && block.reduced) expand_reduced(block);
    block.iterations_at_start = nw.budget_used;

    // junction check
    if (taken && (block.topology_unchanged || all_junctions_pass(block))) {
      block.onestep_accepts += 1;
      outcome = Outcome::Accept;
    } else if (block.switch_mode && block.max_topology_passes > 0 &&
               topology_passes(block)) {
      outcome = Outcome::Accept;
    } else {
      outcome = iterate(block, budget);
    }
  }

  // final acceptance on a spent budget: a small last correction is good
  // enough, otherwise hold the previous state and inputs
  if (outcome == Outcome::FinalWithCorrection && nw.last_step < 0.005) {
    block.correction_accepts += 1;
    outcome = Outcome::Accept;
  }
  if (outcome == Outcome::FinalWithCorrection || outcome == Outcome::FinalNoCorrection) {
    restore_step(block);
    std::copy(block.port_values_prev.begin(), block.port_values_prev.end(),
              block.port_values.begin());
    apply_inputs(block, 1.0);
    block.holds += 1;
    block.skipped = true;
    outcome = Outcome::Hold;
  }

  bool converged = true;
  if (outcome == Outcome::Accept || outcome == Outcome::AcceptNoUpdate) {
    if (!finish_accept(block, outcome == Outcome::Accept)) outcome = Outcome::Fail;
  }
  if (outcome == Outcome::Fail) {
    restore_step(block);
    block.failures += 1;
    converged = false;
  }
  if (outcome == Outcome::Fail || outcome == Outcome::Hold) block.residual = kInf;

  nw.budget_limit = kUnlimitedBudget;
  return {converged, nw.budget_used - block.iterations_at_start};
}

}  // namespace solver
