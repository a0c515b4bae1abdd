#pragma once
// Discrete state-space models of a block engine, found by stepping it.
//
// The state is the list of every capacitor companion's history current,
// blocks in engine order and companions in list order; one model sample is
// one engine step. Every operation here works on copies: the engine given is
// never changed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "solver/rt_blocks.hpp"
#include "solver/state_space.hpp"

namespace solver {

// Multi-input, multi-output linearisation around the engine's present state:
//   h[k+1] ≈ x0 + drift + a·(h[k] − x0) + b·u[k]
//   y[k]   ≈ y0 + c·(h[k] − x0) + d·u[k]
// Input 0 is engine input a (input b is held at 0), inputs 1..extra are the
// engine's extra inputs, and with probes one input per dead-band stage drives
// that OpAmp2's injected output current.
struct StateSpaceMimo {
  std::vector<double> a;      // n·n, row-major: ∂ next state r / ∂ state k
  std::vector<double> b;      // n·m: ∂ next state r / ∂ input j
  std::vector<double> c;      // p·n: ∂ output i / ∂ state k
  std::vector<double> d;      // p·m: ∂ output i / ∂ input j
  std::vector<double> drift;  // n: next state at the linearisation point less the state there
  std::vector<double> x0;     // n: the states at the linearisation point
  std::vector<double> y0;     // p: outputs after one step from there with all inputs 0
  std::size_t n = 0;          // states
  std::size_t m = 0;          // inputs
  std::size_t p = 0;          // outputs
};

// An OpAmp2 with a dead band (kdb > 0) whose output and internal nodes are
// both engine nodes of its block.
struct DeadbandStage {
  std::uint64_t block = 0;    // index in the engine
  std::uint64_t element = 0;  // index in that block's element list
  std::uint64_t node_o = 0;   // engine node of the output o
  std::uint64_t node_x = 0;   // engine node of the internal node x
  double gout = 0.0;
  double vdb = 0.0;
  double kdb = 0.0;
};

// A stage of rt_blocks_linearise_probes: one element of one block.
struct StageRef {
  std::uint64_t block = 0;
  std::uint64_t element = 0;
};

// Block `reader` reads a node that the later block `owner` computes, so one
// engine step depends on predicted node values and not on the states alone.
struct FeedbackPair {
  std::string reader;
  std::string owner;
};

struct BlockSummary {
  std::string name;
  bool linear_part_in_use = false;           // split assembly prepared and on
  std::uint64_t linear_part_entries = 0;     // stored nonzeros of the linear matrix
};

// Probes a fully linear engine from zero states with unit states and a unit
// input: n + 3 engine steps on one copy. out_node: index into the engine's
// node values. Fails when a block is not linear, when a block reads a later
// block, or when out_node is outside the engine.
base::Result<StateSpaceModel> rt_blocks_linearise(const BlockEngine& engine,
                                                  std::uint64_t out_node);

// Central differences around the present state, each evaluation on a fresh
// copy of the engine: 1 + 2n + 2m engine steps. A state is moved by
// ±max(|h|, 1e-6)·step, an input by ±step. Fails when blocks feed back or a
// node is outside the engine.
base::Result<StateSpaceMimo> rt_blocks_linearise_mimo(const BlockEngine& engine,
                                                      std::span<const std::uint64_t> nodes,
                                                      std::uint64_t extra_inputs, double step);

// The same with one further input per stage (after the extra inputs) that
// drives the `inj` current of the stage's OpAmp2, moved by ±injection_step.
// A stage that names no OpAmp2 of the engine gets an input that changes
// nothing.
base::Result<StateSpaceMimo> rt_blocks_linearise_probes(const BlockEngine& engine,
                                                        std::span<const std::uint64_t> nodes,
                                                        std::uint64_t extra_inputs,
                                                        std::span<const StageRef> stages,
                                                        double state_step, double injection_step);

// Every (reader, later owner) pair, readers in block order, inputs in order.
std::vector<FeedbackPair> rt_blocks_feedback_pairs(const BlockEngine& engine);

// The dead-band OpAmp2 stages, blocks and elements in order.
std::vector<DeadbandStage> rt_blocks_deadband_stages(const BlockEngine& engine);

// One entry per block, engine order.
std::vector<BlockSummary> rt_blocks_block_summary(const BlockEngine& engine);

}  // namespace solver
