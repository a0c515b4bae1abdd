#pragma once
// Read-only views of a block engine for tuning and debugging: sums of the
// blocks' event counters, per-block records, text listings of the blocks'
// circuits, and a study of how many device evaluations a bypass tolerance
// would save. Nothing in the audio path calls them.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "solver/rt_blocks.hpp"

namespace solver {

// --- sums over all blocks (0 without blocks) ---
std::uint64_t rt_blocks_newton_iterations(const BlockEngine& engine) noexcept;
std::uint64_t rt_blocks_newton_work(const BlockEngine& engine) noexcept;  // budget units
std::uint64_t rt_blocks_fallbacks(const BlockEngine& engine) noexcept;
std::uint64_t rt_blocks_failures(const BlockEngine& engine) noexcept;
std::uint64_t rt_blocks_correction_accepts(const BlockEngine& engine) noexcept;
std::uint64_t rt_blocks_holds(const BlockEngine& engine) noexcept;  // held and budget-skipped
std::uint64_t rt_blocks_lu_cache_hits(const BlockEngine& engine) noexcept;
std::uint64_t rt_blocks_switch_factorizations(const BlockEngine& engine) noexcept;
std::uint64_t rt_blocks_topology_accepts(const BlockEngine& engine) noexcept;

// Largest residual of the last steps (NaN passed over; +inf when a block's
// last step was skipped or failed; 0 without blocks).
double rt_blocks_max_residual(const BlockEngine& engine) noexcept;

// --- one entry per block, engine order ---
std::vector<std::uint64_t> rt_blocks_block_field_list(const BlockEngine& engine);  // reuse_solves
std::vector<std::uint64_t> rt_blocks_cached_solves_list(const BlockEngine& engine);
// (unknowns, 0) unreduced; (kept, eliminated) for a reduced block.
std::vector<std::pair<std::uint64_t, std::uint64_t>> rt_blocks_block_sizes(const BlockEngine& engine);

struct BlockTiming {
  std::string name;
  double seconds = 0.0;  // timing_ns · 1e-9
  std::uint64_t own_nodes = 0;
};
std::vector<BlockTiming> rt_blocks_block_timings(const BlockEngine& engine);

struct BlockStats {
  std::string name;
  std::uint64_t unknowns = 0;
  std::uint64_t companions = 0;
  std::uint64_t sources = 0;  // source_list
  std::uint64_t opamp2_count = 0;
  std::uint64_t cached_solves = 0;
  std::uint64_t switch_factorizations = 0;
  bool linear = false;
  bool switch_mode = false;
  std::uint64_t newton_iterations = 0;
};
std::vector<BlockStats> rt_blocks_block_stats(const BlockEngine& engine);

struct BlockInfo {
  std::string name;
  std::uint64_t own_nodes = 0;    // outputs
  std::uint64_t other_nodes = 0;  // ports and nodes not among the outputs
  std::uint64_t element_count = 0;
  std::uint64_t newton_iterations = 0;
  std::uint64_t fallbacks = 0;
  std::uint64_t failures = 0;
  bool linear = false;
  std::uint64_t onestep_accepts = 0;
};
std::vector<BlockInfo> rt_blocks_block_info(const BlockEngine& engine);

// --- text listings, one line each ---
// "block\tindex\t[nodes]\t[C] text": every element of every block (text cut
// after 60 characters; "[C] " marks a capacitor companion's two elements),
// then "block\tpins [port source elements]".
std::vector<std::string> rt_blocks_element_listing(const BlockEngine& engine);
// "block\tnode\town|ext\tlabels": every local node with the labels of the
// elements on it (R10000, D, Q, M, Drs, J, U, C, I, G, NC, N; companion
// resistors left out) and P for a port.
std::vector<std::string> rt_blocks_node_listing(const BlockEngine& engine);

// --- bypass study ---
struct BypassStudy {
  struct Counts {
    std::uint64_t evaluated = 0;
    std::uint64_t bypassed = 0;
  };
  struct ClassCounts {
    std::uint64_t elements = 0;
    std::uint64_t bypassed = 0;  // at the second tolerance of the list
  };
  std::vector<double> tolerances;                           // volts
  std::vector<std::vector<std::array<double, 3>>> caches;   // per tolerance, per device
  std::vector<Counts> counts;                               // per tolerance
  std::array<ClassCounts, 4> classes{};  // Diode and DiodeRs, Bjt, Pmos, Njfet
};
BypassStudy bypass_study_new(std::vector<double> tolerances);
// The engine's present block node values as one sample of the study.
void bypass_study_sample(BypassStudy& study, const BlockEngine& engine);

}  // namespace solver
