#pragma once
// One block of the block engine: its share of the circuit with capacitor
// companions and port sources, its fixed-pattern Newton workspace, and the
// per-sample step (predict, one-step solve, junction check, Newton ladder,
// sub-steps, hold or failure).
//
// Everything a step touches is sized by block_build; stepping allocates
// nothing.
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "solver/companion.hpp"
#include "solver/element.hpp"
#include "solver/fixed_lu.hpp"
#include "solver/newton.hpp"
#include "solver/rt_blocks_spec.hpp"

namespace solver {

// A port: the Isrc at `element` injects g × the port value.
struct PortSource {
  std::size_t element = 0;
  double g = 0.0;
  std::uint64_t node = 0;  // local port node
};

// One cached switch topology: its codes, factors and constant residual part.
struct LuCacheEntry {
  std::vector<std::int8_t> switch_pattern;
  LuFactors topology_lu;
  std::vector<double> rhs_base;
};

// Schur complement of a block's linear part at one step scale s (the
// companions at C/(theta·dt/s)); k = kept nodes (m), e = eliminated (e).
struct SchurSet {
  std::vector<double> s;       // m×m: Gkk − Gke·Gee⁻¹·Gek
  std::vector<double> gain;    // m×e: Gke·Gee⁻¹
  std::vector<double> back_q;  // e×e: Gee⁻¹
  std::vector<double> back_p;  // e×m: Gek

  static SchurSet zeroed(std::size_t m, std::size_t e);
};

// Step scales of the sub-step ladder: 1, 2, 4, 8.
inline constexpr std::size_t kStepScales = 4;
inline constexpr std::uint64_t kNoScale = ~std::uint64_t{0};

// The nodes of a block that only resistors, companions and sources touch,
// eliminated exactly: the Newton iterates over the kept (device) nodes with
// the Schur complement as a dense linear part, and the eliminated nodes are
// recovered after each solve: x_e = Gee⁻¹·(b_e − Gek·x_k).
struct ReducedNetwork {
  MnaSystem system;                          // kept elements on nodes 1..m, with linear_part
  std::vector<double> x_kept;                // m: the Newton unknowns
  std::vector<std::uint64_t> kept_nodes;     // m block nodes, ascending
  std::vector<std::uint64_t> back_nodes;     // e block nodes, ascending
  std::vector<std::uint64_t> node_map;       // n + 1: block node -> reduced node, 0 if eliminated
  std::vector<std::size_t> kept_elements;    // block elements other than R, Isrc, Noise, Noise1f
  std::vector<std::size_t> reduced_sources;  // Isrc, Noise, Noise1f
  std::vector<std::uint8_t> companion_mask;  // per block element: 1 = a companion's R
  SchurSet schur[kStepScales];
  std::vector<double> b;             // n + 1 source currents by block node (0 = ground slot)
  std::vector<double> inner_rhs;     // e: b at the eliminated nodes
  std::vector<double> inner_values;  // e: inner_rhs − Gek·x_kept
  std::vector<double> g_full;        // n×n work: the linear part's conductances
  std::vector<double> augmented;     // e·2e work: Gee and the identity
  std::uint64_t kept_count = 0;
  std::uint64_t eliminated_count = 0;
  std::uint64_t scale_index = 0;         // 0..3, the step scale in use
  std::uint64_t loaded_scale = kNoScale; // scale whose s is in system.linear_part
};

inline constexpr std::uint64_t kUnlimitedBudget = std::numeric_limits<std::uint64_t>::max();

struct SolverBlock {
  // --- identity and placement (set by the engine after block_build) ---
  std::string name;
  std::vector<NodePair> outputs;    // (global, local) of the owned nets
  std::vector<InputSource> inputs;  // one per port, same order as port_sources
  std::vector<double> input_values; // one per port
  std::uint64_t timing_ns = 0;
  bool slow = false;

  // --- circuit ---
  // Given elements, then per capacitor an R and an Isrc, then per port an Isrc.
  MnaSystem system;
  std::vector<std::size_t> junction_list;  // Diode, Bjt, Pmos, DiodeRs, Njfet, OpAmp, OpAmp2, NlCap
  std::vector<std::size_t> source_list;    // Isrc and Noise, element order
  std::vector<Companion> companions;       // one per capacitor, given order
  std::vector<double> companion_history_saved;
  std::vector<PortSource> port_sources;
  std::vector<double> port_values;       // this sample's port source values
  std::vector<double> port_values_prev;  // the previous sample's

  // --- node values, n each; unknown i is local node i + 1 ---
  std::vector<double> x;         // present (working and accepted) solution
  std::vector<double> x_prev;    // one sample back (predictor 2x - x_prev)
  std::vector<double> x_saved;   // start of the present sample
  std::vector<double> x_dc;      // reset target
  std::vector<double> x_pred;    // start of the present sample's iteration
  std::vector<double> pass_saved;
  std::vector<double> node_values;  // n + 1 work values indexed by node (entry 0 = ground)

  // --- solver state ---
  NewtonWork newton{0};
  double dt = 0.0;     // seconds
  double theta = 0.5;  // 0.5 = trapezoid
  std::uint64_t max_newton_iterations = 20;
  std::uint64_t iterations_at_start = 0;
  double max_step = 30.0;            // volts, largest change of one unknown from one solve
  double max_junction_step = 0.002;  // volts
  double residual = std::numeric_limits<double>::infinity();
  double noise_gain = 0.0;
  std::uint64_t noise_seed = 0;
  std::uint64_t max_topology_passes = 0;
  bool linear = false;
  bool predict = true;
  bool switch_mode = false;
  bool sw_topology = false;
  bool no_fallback = false;
  bool skipped = false;

  // --- switch topology (piecewise-linear OpAmp2 blocks) ---
  std::vector<std::size_t> switch_list;  // OpAmp2 elements; filled by the cache set-up
  std::vector<std::int8_t> switch_pattern;      // topology of the present model
  std::vector<std::int8_t> new_switch_pattern;  // topology just computed
  LuFactors topology_lu;
  std::vector<double> rhs_base;           // n
  std::vector<double> lu_reuse_jacobian;  // n·n, the last switch-mode matrix
  bool switch_model_valid = false;
  bool topology_unchanged = false;
  std::vector<LuCacheEntry> lu_cache;
  std::uint64_t lu_cache_capacity = 0;
  std::uint64_t lu_cache_filled = 0;
  std::uint64_t lu_cache_next = 0;
  std::vector<std::uint64_t> cache_keys;   // one per entry, only for <= 12 switches
  std::vector<std::uint64_t> pattern_rows; // n + 1 row starts into pattern_cols
  std::vector<std::uint32_t> pattern_cols;

  // --- linear sub-network reduction (absent: unreduced) ---
  std::optional<ReducedNetwork> reduced;

  // --- Jacobian reuse: solve with the last factored Jacobian while no
  // junction moved far from where it was factored ---
  bool lu_reuse = false;
  bool lu_reuse_ready = false;
  double lu_reuse_tolerance = 0.001;  // volts
  std::uint32_t lu_reuse_limit = 8;
  std::uint32_t lu_reuse_count = 0;
  std::vector<double> jacobian_point;  // n: x at the held factorization

  // --- split assembly: resistors and gmin from stored values ---
  bool linear_part_mode = false;
  bool linear_part_ready = false;
  std::vector<double> linear_part_values;            // G at newton.pattern positions
  std::vector<std::uint64_t> linear_part_row_starts; // compressed rows of G
  std::vector<std::uint32_t> linear_part_cols;
  std::vector<double> linear_part_entries;
  std::vector<double> linear_part_dense;  // G, n², row-major

  // --- statistics ---
  std::uint64_t onestep_accepts = 0, fallbacks = 0, failures = 0, correction_accepts = 0,
                holds = 0;
  std::uint64_t cached_solves = 0, lu_cache_hits = 0, switch_factorizations = 0,
                topology_accepts = 0, reuse_solves = 0;

  std::size_t unknowns() const noexcept { return x.size(); }
};

// One port of a block for block_build: local node and conductance.
struct BlockPort {
  std::uint64_t node = 0;
  double g = 0.0;
};

struct BlockStepResult {
  bool converged = false;
  std::uint64_t used = 0;  // budget units spent, the one-step solve not counted
};

enum class SolveMode : std::uint8_t { Plain, Newton };

// Builds a ready-to-step block. n: local node count; x0: n starting values.
// reduce: eliminate the nodes that only linear two-terminals touch (a
// nonlinear block only; not together with sw_topology).
base::Result<SolverBlock> block_build(std::uint64_t n, std::vector<Element> elements,
                                      std::span<const CapEntry> capacitors,
                                      std::span<const BlockPort> ports,
                                      std::vector<double> x0, double dt, double theta,
                                      bool sw_topology, bool reduce);

// The matrix a block's FixedLu is analysed from: the Jacobian sample (n²)
// plus a negligible mark at every position the elements' kinds can stamp,
// so that the pattern covers every value those elements can ever take.
std::vector<double> analysis_matrix(std::span<const Element> elements, std::size_t n,
                                    std::span<const double> sample);

// Indices of the Diode, Bjt, Pmos, DiodeRs, Njfet, OpAmp, OpAmp2 and NlCap elements.
std::vector<std::size_t> nonlinear_element_indices(std::span<const Element> elements);

// Advances the block by one dt. budget: iteration allowance, kUnlimitedBudget
// for none. The caller has set port_values / port_values_prev and applied
// the inputs.
BlockStepResult block_step(SolverBlock& block, std::uint64_t budget) noexcept;

// One Newton step dx at the present x into newton.scratch (Plain: a linear
// block's solve, not counted as an iteration).
bool block_solve(SolverBlock& block, SolveMode mode) noexcept;

// Switch-mode stage of the step: passes from topology to topology; true when
// one accepted the sample (x then holds it), else x_pred is left as it was.
bool topology_passes(SolverBlock& block) noexcept;

// Port source currents: ((value - prev) · s + prev) · g.
void apply_inputs(SolverBlock& block, double s) noexcept;

// Restores the start-of-sample state (node values, companions, limiting memory).
void restore_step(SolverBlock& block) noexcept;

// Resets the switch-pattern LU cache to `capacity` entries (0: no cache).
void block_reset_topology_cache(SolverBlock& block, std::uint64_t capacity);
void build_pattern_rows(SolverBlock& block);

// Switch code of an OpAmp2 at node values v (index = node number, v[0] = 0):
// input level (0, ±5) plus output level of the internal node (0, ±1, ±2).
struct SwitchState {
  bool is_switch = false;
  std::int8_t code = 0;
};
SwitchState switch_state(const Element& element, std::span<const double> v) noexcept;

// Key of a topology of at most 12 switches.
std::uint64_t switch_pattern_key(std::span<const std::int8_t> pattern) noexcept;

// Loads the present source currents of a reduced block into its reduced
// system (the scale_index Schur set into linear_part when it changed).
void block_load_sources(ReducedNetwork& reduced, const MnaSystem& system) noexcept;

// The four Schur sets of a reduced block from the block's present elements
// and companions; false when the linear sub-network is singular at a scale
// (the sets are then computed up to it). Allocates nothing.
bool reduce_linear_subnetwork(ReducedNetwork& reduced, const MnaSystem& system,
                              std::span<const Companion> companions) noexcept;

// x_kept from the block's x; the block's x from x_kept and the eliminated
// nodes recovered from it.
void gather_reduced(SolverBlock& block) noexcept;
void expand_reduced(SolverBlock& block) noexcept;

// Split assembly: the dense conductance matrix G of the block and, when
// every nonzero of G lies on the recorded Jacobian pattern, its values at
// the pattern and its compressed rows (linear_part_ready); otherwise the
// mode goes off. Reuses its storage.
void setup_linear_part(SolverBlock& block);

// Each companion's source element takes its present history current.
void load_companion_sources(SolverBlock& block) noexcept;

}  // namespace solver
