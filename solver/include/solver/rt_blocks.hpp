#pragma once
// The block engine: a circuit section split into blocks, each solved by its
// own fixed-pattern Newton per sample, joined by a global vector of node
// values through which blocks read each other's nodes.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/rt_blocks_block.hpp"
#include "solver/rt_blocks_spec.hpp"

namespace solver {

struct IterationBudget {
  double refill = 0.0;  // iterations added at each period start
  double cap = 1.0;     // most iterations held
};

struct BlockEngine {
  std::optional<IterationBudget> budget;  // absent: no limit
  std::vector<SolverBlock> blocks;        // one per BlockSpec, table order
  // Node vectors, index = global node number, entry 0 = ground = 0.0.
  std::vector<double> x;       // present values
  std::vector<double> x_dc;    // DC operating point, fixed after build
  std::vector<double> x_prev;  // previous sample
  std::vector<double> x_prev2; // two samples back
  static constexpr std::uint32_t kNoOwner = 0xffffffffu;
  std::vector<std::uint32_t> node_owner;  // block that writes the node, or kNoOwner
  std::vector<std::uint8_t> node_slow;    // owner block is slow
  std::vector<std::uint64_t> slow_nodes;  // ascending
  std::vector<double> period_x;       // value at the start of this decimation period
  std::vector<double> period_x_prev;  // at the start of the previous one
  std::vector<std::uint64_t> input_nodes;  // a, b, extra 0, ...
  std::map<std::string, std::uint64_t, std::less<>> node_names;  // byte order
  std::uint64_t decimation = 1;
  double dt = 0.0;
  double theta = 0.5;
  std::uint64_t sample_counter = 0;
  double budget_left = 0.0;
  std::uint64_t blocks_left = 0;
  bool timing = false;
  bool predict_ports = true;
  bool reduce = false;
};

// --- construction (build road, never per sample) ---
base::Result<BlockEngine> rt_blocks_build(const Circuit& circuit, const ElabParams& params,
                                          std::span<const BlockSpec> specs, double dt,
                                          double theta, std::uint64_t decimation, bool reduce);
// theta 0.5, decimation 1, no reduction: the plug-in's constructor.
base::Result<BlockEngine> rt_blocks_new(const Circuit& circuit, const ElabParams& params,
                                        std::span<const BlockSpec> specs, double dt);
base::Result<BlockEngine> rt_blocks_new_with_theta(const Circuit& circuit,
                                                   const ElabParams& params,
                                                   std::span<const BlockSpec> specs, double dt,
                                                   double theta);
// theta 0.5; slow blocks every max(decimation, 1)-th sample; unreduced.
base::Result<BlockEngine> rt_blocks_new_multirate(const Circuit& circuit,
                                                  const ElabParams& params,
                                                  std::span<const BlockSpec> specs, double dt,
                                                  std::uint64_t decimation);
// The same with every nonlinear block's linear sub-network eliminated
// (exact; fails together with sw_topology).
base::Result<BlockEngine> rt_blocks_new_reduced(const Circuit& circuit, const ElabParams& params,
                                                std::span<const BlockSpec> specs, double dt,
                                                std::uint64_t decimation);

// --- per sample (audio thread) ---
// Engine inputs a (0) and b (1); extra[k] feeds input k + 2 (0.0 beyond).
// True when every stepped block converged (a hold counts as converged).
bool rt_blocks_step(BlockEngine& engine, double a, double b,
                    std::span<const double> extra) noexcept;
inline bool rt_blocks_step_ab(BlockEngine& engine, double a, double b) noexcept {
  return rt_blocks_step(engine, a, b, {});
}
inline bool rt_blocks_step_balanced(BlockEngine& engine, double v) noexcept {
  return rt_blocks_step(engine, 0.5 * v, -0.5 * v, {});
}
inline bool rt_blocks_step_balanced_extra(BlockEngine& engine, double v, double e) noexcept {
  const double extra[1] = {e};
  return rt_blocks_step(engine, 0.5 * v, -0.5 * v, extra);
}

// --- state ---
void rt_blocks_reset(BlockEngine& engine) noexcept;
bool rt_blocks_all_finite(const BlockEngine& engine) noexcept;
std::optional<std::uint64_t> rt_blocks_node_index(const BlockEngine& engine,
                                                  std::string_view name);
double rt_blocks_node_value(const BlockEngine& engine, std::string_view name);
std::vector<std::pair<std::string, double>> rt_blocks_node_values(const BlockEngine& engine);
bool rt_blocks_is_linear(const BlockEngine& engine) noexcept;
std::size_t rt_blocks_companion_count(const BlockEngine& engine) noexcept;
// History of every companion, blocks in order; `out` and `values` must hold
// at least rt_blocks_companion_count values (entries beyond are left alone).
void rt_blocks_get_companion_states(const BlockEngine& engine, std::span<double> out);
void rt_blocks_set_companion_states(BlockEngine& engine, std::span<const double> values);
bool rt_blocks_jfet_symmetric(const BlockEngine& engine) noexcept;

// --- options (every block, or the blocks named exactly `name`) ---
void rt_blocks_set_lu_cache(BlockEngine& engine, std::uint64_t capacity);
void rt_blocks_set_budget(BlockEngine& engine, std::optional<IterationBudget> budget) noexcept;
void rt_blocks_set_max_topology_passes(BlockEngine& engine, std::uint64_t passes) noexcept;
// Device bypass tolerance (volts, 0 = off) of every block's devices.
void rt_blocks_set_bypass(BlockEngine& engine, double tolerance);
// DiodeRs through the shared Wright omega table (built on first use).
void rt_blocks_set_fast_exp(BlockEngine& engine, bool on);
// Device noise on (gain 1) or off (draws silenced). seed != 0 reseeds every
// block from it; seed 0 keeps the blocks' nonzero seeds.
void rt_blocks_set_noise(BlockEngine& engine, bool on, std::uint64_t seed) noexcept;
// Split assembly: every nonlinear block (not in switch mode, not reduced)
// starts each Jacobian from its stored linear conductances.
void rt_blocks_set_split_linear(BlockEngine& engine, bool on);
// Jacobian reuse of nonlinear unreduced blocks outside switch mode: a solve
// keeps the last factorization for up to `limit` solves while every junction
// stays within `tolerance` volts of where it was factored.
void rt_blocks_set_jacobian_reuse(BlockEngine& engine, bool on, double tolerance,
                                  std::uint32_t limit);
void rt_blocks_set_block_predict(BlockEngine& engine, std::string_view name, bool on) noexcept;
void rt_blocks_set_block_max_junction_step(BlockEngine& engine, std::string_view name,
                                           double value) noexcept;
void rt_blocks_set_block_no_fallback(BlockEngine& engine, std::string_view name,
                                     bool on) noexcept;

}  // namespace solver
