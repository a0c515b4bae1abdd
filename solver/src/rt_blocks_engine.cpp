// The block engine: build from a circuit, per-sample step, reset, lookups
// and options.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/format.hpp"
#include "base/num.hpp"
#include "solver/dc.hpp"
#include "fatal.hpp"
#include "rt_blocks_elements.hpp"
#include "solver/assembly.hpp"
#include "solver/mna.hpp"
#include "solver/noise.hpp"
#include "solver/omega_table.hpp"
#include "solver/rt_blocks.hpp"

namespace solver {

// Builds a set of solver blocks from a circuit and runs them sample by sample. The build finds the
// DC point, partitions the circuit, builds each block from that point and starts all histories
// there. A step then runs the blocks in the order of their specs: each reads its inputs from the
// shared vector engine.x, solves, and writes its outputs back for the blocks after it. engine.x is
// indexed by node number with ground at 0, while a block's own vectors leave ground out, hence the
// local - 1. Reset returns everything to the DC point, and the setters change options on the built
// blocks.
base::Result<BlockEngine> rt_blocks_build(const Circuit& circuit, const ElabParams& params,
                                          std::span<const BlockSpec> specs, double dt,
                                          double theta, std::uint64_t decimation, bool reduce) {
  BlockEngine engine;
  const std::size_t node_count = circuit.node_count;
  // The step takes the phase modulo the decimation: 0 means every sample.
  decimation = std::max<std::uint64_t>(decimation, 1);

  // Comes first because the partition and the starting values of every block are taken from this
  // solution.
  auto dc = dc_operating_point(circuit, params, dt);
  if (!dc) return dc.failure();
  // The solution has no ground entry, so a zero goes in front to make the index equal the node
  // number. The resize then gives exactly one entry per node.
  engine.x.assign(1, 0.0);
  engine.x.insert(engine.x.end(), dc->x.begin(), dc->x.end());
  engine.x.resize(node_count, 0.0);

  auto inputs = block_input_nodes(circuit, params);
  if (!inputs) return inputs.failure();
  engine.input_nodes = std::move(*inputs);

  auto partition = partition_blocks(circuit, params, specs, engine.input_nodes, engine.x);
  if (!partition) return partition.failure();
  BlockPartition& part = *partition;

  for (std::size_t k = 0; k < specs.size(); ++k) {
    const BlockSpec& spec = specs[k];
    std::vector<double> x0(part.sizes[k], 0.0);
    // Reads the outputs before they are moved into the finished block further down.
    for (const auto& [global, local] : part.outputs[k]) x0[local - 1] = engine.x[global];
    std::vector<BlockPort> ports;
    std::vector<InputSource> sources;
    for (const BlockInput& in : part.inputs[k]) {
      // A port fed by a node starts at that node's DC value; an external input starts at 0.
      if (in.source.kind == InputSource::Kind::Node) x0[in.node - 1] = engine.x[in.source.index];
      // Ports and sources grow together, so index k means the same input in port_sources,
      // port_values, input_values and inputs.
      ports.push_back({in.node, in.g});
      sources.push_back(in.source);
    }
    // A slow block covers a whole period in one step: with dt = 10 µs and a decimation of 4 it
    // steps by 40 µs.
    const double dt_k = spec.slow ? static_cast<double>(decimation) * dt : dt;
    // A theta given in the spec wins over the one for the whole engine.
    const double theta_k = spec.theta.value_or(theta);
    auto block = block_build(part.sizes[k], std::move(part.elements[k]), part.capacitors[k], ports,
                             std::move(x0), dt_k, theta_k, params.sw_topology, reduce);
    // The first block that fails ends the build, and its name goes into the message.
    if (!block) return base::fail(base::format("blok {}: {}", spec.name, block.error()));
    block->outputs = std::move(part.outputs[k]);
    block->inputs = std::move(sources);
    block->input_values.assign(block->inputs.size(), 0.0);
    block->name = spec.name;
    block->timing_ns = 0;
    block->slow = spec.slow;
    engine.blocks.push_back(std::move(*block));
  }

  // Nodes that no block outputs keep kNoOwner, and the step then reads them from x without
  // extrapolation.
  engine.node_owner.assign(node_count, BlockEngine::kNoOwner);
  engine.node_slow.assign(node_count, 0);
  for (std::size_t k = 0; k < engine.blocks.size(); ++k)
    for (const auto& [global, local] : engine.blocks[k].outputs) {
      engine.node_owner[global] = static_cast<std::uint32_t>(k);
      engine.node_slow[global] = engine.blocks[k].slow ? 1 : 0;
    }
  for (std::size_t g = 0; g < node_count; ++g)
    if (engine.node_slow[g]) engine.slow_nodes.push_back(g);

  // With equal histories the first extrapolation gives the DC value itself: 2x - x = x.
  engine.x_dc = engine.x;
  engine.x_prev = engine.x;
  engine.x_prev2 = engine.x;
  engine.period_x = engine.x;
  engine.period_x_prev = engine.x;
  for (const auto& [name, node] : circuit.nodes)
    engine.node_names.emplace(name, static_cast<std::uint64_t>(node));
  // This is the clamped value, so the modulo in the step never divides by zero.
  engine.decimation = decimation;
  engine.dt = dt;
  engine.theta = theta;
  engine.reduce = reduce;
  return engine;
}

// A theta of 0.5 is the trapezoidal rule, and a decimation of 1 makes slow blocks run on every
// sample too.
base::Result<BlockEngine> rt_blocks_new(const Circuit& circuit, const ElabParams& params,
                                        std::span<const BlockSpec> specs, double dt) {
  return rt_blocks_build(circuit, params, specs, dt, 0.5, 1, false);
}

// The theta given here is only a default for specs that carry none of their own.
base::Result<BlockEngine> rt_blocks_new_with_theta(const Circuit& circuit,
                                                   const ElabParams& params,
                                                   std::span<const BlockSpec> specs, double dt,
                                                   double theta) {
  return rt_blocks_build(circuit, params, specs, dt, theta, 1, false);
}

// The decimation affects only blocks whose spec is marked slow; the others still run on every
// sample.
base::Result<BlockEngine> rt_blocks_new_multirate(const Circuit& circuit,
                                                  const ElabParams& params,
                                                  std::span<const BlockSpec> specs, double dt,
                                                  std::uint64_t decimation) {
  return rt_blocks_build(circuit, params, specs, dt, 0.5, std::max<std::uint64_t>(decimation, 1),
                         false);
}

// Fails when params.sw_topology is set, because block_build refuses to combine it with the
// reduction.
base::Result<BlockEngine> rt_blocks_new_reduced(const Circuit& circuit, const ElabParams& params,
                                                std::span<const BlockSpec> specs, double dt,
                                                std::uint64_t decimation) {
  return rt_blocks_build(circuit, params, specs, dt, 0.5, std::max<std::uint64_t>(decimation, 1),
                         true);
}

// One sample. Earlier blocks have written this sample's values into x when
// a block runs; a later block's node is extrapolated from the last two
// samples (x_prev, x_prev2), or for a slow block's node from the last two
// period starts with the phase h as the step fraction.
bool rt_blocks_step(BlockEngine& engine, double a, double b,
                    std::span<const double> extra) noexcept {
  const std::uint64_t phase = engine.sample_counter % engine.decimation;
  engine.sample_counter += 1;
  // Must happen before any block writes its outputs, so that x_prev holds the complete last
  // sample.
  std::ranges::copy(engine.x, engine.x_prev.begin());

  // At phase 0 the period history has not been shifted yet, so a full step of 1 leads from the
  // last period start to this one.
  double h = 1.0;
  if (phase == 0) {
    // The refill comes once per period, not per sample, and unused iterations carry over up to the
    // cap: 35 left plus 10 with a cap of 40 gives 40.
    if (engine.budget)
      engine.budget_left =
          base::min_num(engine.budget_left + engine.budget->refill, engine.budget->cap);
    std::uint64_t steps = 0;
    // Counts the block runs due in this period: one slow and two fast blocks at a decimation of 4
    // make 1 + 4 + 4 = 9.
    for (const SolverBlock& block : engine.blocks) steps += block.slow ? 1 : engine.decimation;
    engine.blocks_left = steps;
  } else {
    // Phase 1 of 4 gives 0.25, a quarter of the way to the next period start.
    h = static_cast<double>(phase) / static_cast<double>(engine.decimation);
  }

  bool result = true;
  for (std::size_t i = 0; i < engine.blocks.size(); ++i) {
    SolverBlock& block = engine.blocks[i];
    // Between period starts a slow block's outputs stay in x unchanged.
    if (block.slow && phase > 0) continue;

    // input values
    for (std::size_t k = 0; k < block.inputs.size(); ++k) {
      const InputSource src = block.inputs[k];
      double v;
      if (src.kind == InputSource::Kind::Ext) {
        // Index 0 is a, 1 is b and higher ones count into extra; an index past the end of extra
        // reads 0.
        v = src.index == 0   ? a
            : src.index == 1 ? b
            : src.index - 2 < extra.size() ? extra[src.index - 2]
                                           : 0.0;
      } else {
        const std::uint64_t n = src.index;
        const std::uint32_t owner = engine.node_owner[n];
        // Only a block further down the order still has last sample's value in x. With
        // predict_ports off, that older value is used as it stands.
        if (engine.predict_ports && owner != BlockEngine::kNoOwner && owner > i) {
          // Slow: period starts of 1.6 and then 2.0 with h = 0.25 give 2.1. Fast: samples of 0.9
          // and then 1.0 give 1.1.
          v = engine.node_slow[n]
                  ? engine.period_x[n] + h * (engine.period_x[n] - engine.period_x_prev[n])
                  : 2.0 * engine.x_prev[n] - engine.x_prev2[n];
        } else {
          v = engine.x[n];
        }
      }
      block.input_values[k] = v;
    }

    // iteration allowance
    std::uint64_t allowance = kUnlimitedBudget;
    if (engine.budget) {
      const double left = engine.budget_left;
      // With at least half the cap in hand, a block may use the whole balance; rationing starts
      // only below that.
      if (left >= engine.budget->cap * 0.5) {
        allowance = base::saturating_cast<std::uint64_t>(left);
      } else if (block.skipped) {
        // The held block is not solved: its unknowns, ports and outputs keep their old values, and
        // the hold does not turn the return value false.
        block.holds += 1;
        block.residual = std::numeric_limits<double>::infinity();
        if (engine.blocks_left > 0) engine.blocks_left -= 1;
        continue;
      } else {
        // A block may take three times an equal share, but not more than is left: 12 left for 9
        // runs allows 4, while 12 left for 2 runs allows 12 rather than 18. A negative balance
        // allows 0, and the maximum with 1 avoids a division by zero.
        const double share = 3.0 * left / static_cast<double>(std::max<std::uint64_t>(engine.blocks_left, 1));
        allowance = base::saturating_cast<std::uint64_t>(base::max_num(0.0, base::min_num(left, share)));
      }
    }

    // The old port values must be saved before the next line overwrites them.
    std::ranges::copy(block.port_values, block.port_values_prev.begin());
    std::ranges::copy(block.input_values, block.port_values.begin());
    apply_inputs(block, 1.0);

    BlockStepResult step;
    if (engine.timing) {
      // The clock is read only when timing is on. It is monotonic, so the accumulated time cannot
      // shrink.
      const auto start = std::chrono::steady_clock::now();
      step = block_step(block, allowance);
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::steady_clock::now() - start);
      block.timing_ns += static_cast<std::uint64_t>(ns.count());
    } else {
      step = block_step(block, allowance);
    }

    // Also runs without a budget, which does no harm: the balance is read only while a budget is
    // set, and setting one starts it afresh.
    engine.budget_left -= static_cast<double>(step.used);
    if (engine.blocks_left > 0) engine.blocks_left -= 1;
    // Publishing at once lets the following blocks work with this sample's values.
    for (const auto& [global, local] : block.outputs) engine.x[global] = block.x[local - 1];
    // A block that did not converge does not stop the others; the caller learns only that at least
    // one failed.
    result = result && step.converged;
  }

  // Shifted after the loop because the blocks above still extrapolate from the two earlier period
  // starts.
  if (phase == 0)
    for (const std::uint64_t n : engine.slow_nodes) {
      engine.period_x_prev[n] = engine.period_x[n];
      engine.period_x[n] = engine.x[n];
    }
  // Comes last because the loop still needed the older sample.
  std::ranges::copy(engine.x_prev, engine.x_prev2.begin());
  return result;
}

// Options, budget, noise seeds and timing totals are not touched; only the state goes back to the
// DC point.
void rt_blocks_reset(BlockEngine& engine) noexcept {
  for (SolverBlock& block : engine.blocks) {
    std::ranges::copy(block.x_dc, block.x.begin());
    std::ranges::copy(block.x_dc, block.x_prev.begin());
    std::ranges::copy(block.x_dc, block.x_saved.begin());
    block.residual = std::numeric_limits<double>::infinity();
    for (Companion& c : block.companions) {
      const double va = c.a == 0 ? 0.0 : block.x_dc[c.a - 1];
      const double vb = c.b == 0 ? 0.0 : block.x_dc[c.b - 1];
      // The same start as in block_build: the history source cancels the current through g, so no
      // capacitor carries a net current. With g = 0.002 and 5 V across it, the history is 0.01.
      c.history = c.g * (va - vb);
    }
    // Has to follow the loop that sets the histories.
    load_companion_sources(block);
    // The reduced system has its own state, which would stay at the old point if only the full
    // vectors were restored.
    if (block.reduced) {
      block.reduced->scale_index = 0;
      gather_reduced(block);
    }
    // The ports restart from their DC values too, so that the first sample
    // after a fault reset does not interpolate from a non-finite input.
    for (std::size_t k = 0; k < block.port_sources.size(); ++k) {
      const std::uint64_t node = block.port_sources[k].node;
      const double v = node == 0 ? 0.0 : block.x_dc[node - 1];
      block.port_values[k] = v;
      block.port_values_prev[k] = v;
    }
    apply_inputs(block, 1.0);
    // Nodes without an owner are written neither here nor in the step, so they still hold their
    // value from the build.
    for (const auto& [global, local] : block.outputs) engine.x[global] = block.x_dc[local - 1];
  }
  std::ranges::copy(engine.x, engine.x_prev.begin());
  std::ranges::copy(engine.x, engine.x_prev2.begin());
  std::ranges::copy(engine.x, engine.period_x.begin());
  std::ranges::copy(engine.x, engine.period_x_prev.begin());
  // The next sample is then at phase 0, so slow blocks run at once and the budget is refilled.
  engine.sample_counter = 0;
}

// Looks at the shared node values only, not at unknowns inside a block that are not among its
// outputs.
bool rt_blocks_all_finite(const BlockEngine& engine) noexcept {
  return std::ranges::all_of(engine.x, [](double v) { return std::isfinite(v); });
}

std::optional<std::uint64_t> rt_blocks_node_index(const BlockEngine& engine,
                                                  std::string_view name) {
  const auto it = engine.node_names.find(name);
  if (it == engine.node_names.end()) return std::nullopt;
  return it->second;
}

// An unknown name gives 0, the same as a node that really sits at 0; rt_blocks_node_index tells
// the two apart.
double rt_blocks_node_value(const BlockEngine& engine, std::string_view name) {
  const auto node = rt_blocks_node_index(engine, name);
  return node && *node < engine.x.size() ? engine.x[*node] : 0.0;
}

std::vector<std::pair<std::string, double>> rt_blocks_node_values(const BlockEngine& engine) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& [name, node] : engine.node_names)
    out.emplace_back(name, node < engine.x.size() ? engine.x[node] : 0.0);
  return out;
}

// True for an engine without blocks.
bool rt_blocks_is_linear(const BlockEngine& engine) noexcept {
  return std::ranges::all_of(engine.blocks, [](const SolverBlock& b) { return b.linear; });
}

std::size_t rt_blocks_companion_count(const BlockEngine& engine) noexcept {
  std::size_t count = 0;
  for (const SolverBlock& block : engine.blocks) count += block.companions.size();
  return count;
}

// The states come block by block, and within a block in the order of its capacitors. A longer span
// is accepted and its tail left untouched.
void rt_blocks_get_companion_states(const BlockEngine& engine, std::span<double> out) {
  if (out.size() < rt_blocks_companion_count(engine))
    detail::fatal("rt_blocks_get_companion_states: wrong number of states");
  std::size_t k = 0;
  for (const SolverBlock& block : engine.blocks)
    for (const Companion& c : block.companions) out[k++] = c.history;
}

// Expects the order rt_blocks_get_companion_states writes, so a saved set fits only an engine with
// the same blocks and capacitors.
void rt_blocks_set_companion_states(BlockEngine& engine, std::span<const double> values) {
  if (values.size() < rt_blocks_companion_count(engine))
    detail::fatal("rt_blocks_set_companion_states: wrong number of states");
  std::size_t k = 0;
  for (SolverBlock& block : engine.blocks)
    for (Companion& c : block.companions) c.history = values[k++];
}

// The first block stands for the whole engine; with no blocks the answer is false.
bool rt_blocks_jfet_symmetric(const BlockEngine& engine) noexcept {
  return !engine.blocks.empty() && engine.blocks.front().system.jfet_symmetric;
}

void rt_blocks_set_lu_cache(BlockEngine& engine, std::uint64_t capacity) {
  for (SolverBlock& block : engine.blocks) block_reset_topology_cache(block, capacity);
}

void rt_blocks_set_budget(BlockEngine& engine, std::optional<IterationBudget> budget) noexcept {
  // Without a budget the step gives each block kUnlimitedBudget.
  if (!budget) {
    engine.budget.reset();
    engine.budget_left = 0.0;
    return;
  }
  // NaN refill counts as 0; NaN among (refill, cap) is left out of the maximum.
  const double refill = base::max_num(budget->refill, 0.0);
  // The cap is at least the refill and at least 1: a refill of 20 with a cap of 5 gives a cap of
  // 20.
  const double cap = base::max_num(base::max_num(budget->refill, budget->cap), 1.0);
  engine.budget = IterationBudget{refill, cap};
  // Starts with a full balance, so the first samples are not rationed.
  engine.budget_left = cap;
}

void rt_blocks_set_bypass(BlockEngine& engine, double tolerance) {
  for (SolverBlock& block : engine.blocks) {
    set_bypass_tolerance(block.system, tolerance);
    // a reduced block evaluates its devices in the reduced system
    if (block.reduced) set_bypass_tolerance(block.reduced->system, tolerance);
  }
}

void rt_blocks_set_fast_exp(BlockEngine& engine, bool on) {
  // Builds the table now, so that its construction does not fall into the first sample that needs
  // it.
  if (on) (void)omega_table();
  for (SolverBlock& block : engine.blocks) {
    block.system.fast_exp = on;
    if (block.reduced) block.reduced->system.fast_exp = on;
  }
}

void rt_blocks_set_noise(BlockEngine& engine, bool on, std::uint64_t seed) noexcept {
  for (std::size_t i = 0; i < engine.blocks.size(); ++i) {
    SolverBlock& block = engine.blocks[i];
    block.residual = std::numeric_limits<double>::infinity();
    if (on) {
      block.noise_gain = 1.0;
    } else {
      // silence the draws stored in the elements, on a copy of the generator
      block.noise_gain = 0.0;
      std::uint64_t state = block.noise_seed | 1;
      device_noise(block.system.elements, state, 0.5 / block.dt, 0.0);
      // kept_elements[k] is the index in the full system of element k in the reduced one. The
      // copies hold draws of their own, so silencing the originals alone would leave the old noise
      // in them.
      if (block.reduced)
        for (std::size_t k = 0; k < block.reduced->kept_elements.size(); ++k)
          rt_detail::copy_noise_draws(block.system.elements[block.reduced->kept_elements[k]],
                                      block.reduced->system.elements[k]);
    }
    // The + 1 keeps the first block's factor from being zero, and the block index makes the seeds
    // differ between blocks. The products wrap modulo 2^64, and the final | 1 rules out a zero
    // state.
    const std::uint64_t candidate =
        ((static_cast<std::uint64_t>(i) + 1) * 0xBF58476D1CE4E5B9ULL ^ seed * 0x9E3779B97F4A7C15ULL) | 1;
    // A seed of 0 keeps the running generator unless it has none yet; any other seed restarts it,
    // even when noise is being switched off.
    if (seed != 0 || block.noise_seed == 0) block.noise_seed = candidate;
  }
}

void rt_blocks_set_split_linear(BlockEngine& engine, bool on) {
  for (SolverBlock& block : engine.blocks) {
    // Cleared on every call, so a linear part prepared earlier is not used after the setting
    // changes.
    block.linear_part_ready = false;
    if (!on || block.switch_mode || block.reduced) {
      block.linear_part_mode = false;
      continue;
    }
    // A fully linear block has no nonlinear rest to split off.
    block.linear_part_mode = !block.linear;
    if (!block.linear_part_mode) continue;
    NewtonWork& nw = block.newton;
    // The pattern is collected once, by assembling at the present x, and has to exist before the
    // linear part is set up.
    if (nw.pattern.empty()) assemble_with_pattern(block.system, block.x, 1.0, nw.jm, nw.f, nw.pattern);
    setup_linear_part(block);
  }
}

void rt_blocks_set_jacobian_reuse(BlockEngine& engine, bool on, double tolerance,
                                  std::uint32_t limit) {
  for (SolverBlock& block : engine.blocks) {
    // Reuse is left off for switch-mode, reduced and linear blocks whatever the caller asks for.
    block.lu_reuse = on && !block.switch_mode && !block.reduced && !block.linear;
    block.lu_reuse_ready = false;
    block.lu_reuse_tolerance = tolerance;
    block.lu_reuse_limit = limit;
    block.jacobian_point.resize(block.unknowns(), 0.0);
    if (block.lu_reuse) {
      // The sizes must match before the copy, which does not grow its target.
      block.lu_reuse_jacobian.resize(block.newton.jm.size());
      std::ranges::copy(block.newton.jm, block.lu_reuse_jacobian.begin());
    }
  }
}

void rt_blocks_set_max_topology_passes(BlockEngine& engine, std::uint64_t passes) noexcept {
  for (SolverBlock& block : engine.blocks) block.max_topology_passes = passes;
}

namespace {
// Applies to every block with this name; a name that matches none changes nothing and reports
// nothing.
template <class Set>
void for_named(BlockEngine& engine, std::string_view name, Set&& set) noexcept {
  for (SolverBlock& block : engine.blocks)
    if (block.name == name) set(block);
}
}  // namespace

void rt_blocks_set_block_predict(BlockEngine& engine, std::string_view name, bool on) noexcept {
  for_named(engine, name, [&](SolverBlock& b) { b.predict = on; });
}

// In junction_passes a limit of this kind governs only Diode and DiodeRs; the other kinds are held
// to limits of their own.
void rt_blocks_set_block_max_junction_step(BlockEngine& engine, std::string_view name,
                                           double value) noexcept {
  for_named(engine, name, [&](SolverBlock& b) { b.max_junction_step = value; });
}

void rt_blocks_set_block_no_fallback(BlockEngine& engine, std::string_view name,
                                     bool on) noexcept {
  for_named(engine, name, [&](SolverBlock& b) { b.no_fallback = on; });
}

}  // namespace solver
