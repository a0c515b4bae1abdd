#pragma once
// Block tables and the partition of an elaborated circuit into engine blocks.
//
// A circuit model supplies, per circuit section, a static table of
// `BlockSpec`s naming the nets each block owns. `partition_blocks` gives
// every element and capacitor to one block, numbers each block's nodes
// locally, and turns every foreign node a block touches into a port: a stiff
// Norton source (100 S) that holds the node at its owner's value.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/element.hpp"

namespace solver {

// A resistive load of a block: from `net` to ground (empty `driver`) or to
// the `driver` net, which may belong to another block.
struct LoadSpec {
  std::string net;
  double ohms = 0.0;
  std::string driver;
};

struct BlockSpec {
  std::optional<double> theta;  // capacitor integration weight; absent: the engine's
  std::string name;
  std::vector<std::string> nets;  // owned nets; their order numbers local nodes 1, 2, ...
  std::vector<LoadSpec> loads;
  bool slow = false;  // steps once per decimation period with dt × decimation
};

// Where a block port takes its value from.
struct InputSource {
  enum class Kind : std::uint8_t { Ext = 0, Node = 1 };
  Kind kind = Kind::Ext;
  // Ext: 0 = input a, 1 = input b, k >= 2 = extra input k - 2.
  // Node: global node number whose present engine value drives the port.
  std::uint64_t index = 0;

  static constexpr InputSource ext(std::uint64_t k) noexcept { return {Kind::Ext, k}; }
  static constexpr InputSource node(std::uint64_t n) noexcept { return {Kind::Node, n}; }
  friend constexpr bool operator==(InputSource, InputSource) noexcept = default;
};

// One block input: injects value × g into local `node`.
struct BlockInput {
  std::uint64_t node = 0;  // local, >= 1
  double g = 0.0;          // siemens
  InputSource source;
};

using NodePair = std::pair<std::uint64_t, std::uint64_t>;  // (global node, local node)

// Five lists indexed by block.
struct BlockPartition {
  std::vector<std::vector<Element>> elements;     // local node numbers
  std::vector<std::vector<CapEntry>> capacitors;  // local node numbers
  std::vector<std::vector<BlockInput>> inputs;    // engine inputs, then ports
  std::vector<std::uint64_t> sizes;               // local node counts
  std::vector<std::vector<NodePair>> outputs;     // the block's own nets
};

// Conductance of a port's Norton source and of its resistor to ground.
inline constexpr double kPortConductance = 100.0;
// Source resistance of an extra input without an entry in extra_input_ohms.
inline constexpr double kDefaultInputOhms = 100.0;

// Removes what carries no current from one block's lists (edited in place):
// a resistor or capacitor hanging from a node nothing else touches, and,
// with merge_series_diodes, the inner node of two equal breakdown-free
// diodes in series (one diode with n1 + n2). Input nodes stay. Survivors are
// renumbered in order; an output follows its node's substitutions (at most
// 64) and is dropped when it does not reach a surviving node. Returns the
// new node count.
std::uint64_t simplify_block(std::vector<Element>& elements, std::vector<CapEntry>& capacitors,
                             std::vector<BlockInput>& inputs, std::vector<NodePair>& outputs,
                             std::uint64_t size, bool merge_series_diodes);

// Node numbers of input_net_a, input_net_b and each extra_input_nets entry,
// in that order; "model: uzol bloku" when one is missing.
base::Result<std::vector<std::uint64_t>> block_input_nodes(const Circuit& circuit,
                                                           const ElabParams& params);

// Elaborates `circuit` in engine mode and splits it by `specs`.
// input_nodes: engine inputs a, b, extra 0, ... (from block_input_nodes).
// x_dc: DC value of every global node, index = node number, size node_count.
base::Result<BlockPartition> partition_blocks(const Circuit& circuit, const ElabParams& params,
                                              std::span<const BlockSpec> specs,
                                              std::span<const std::uint64_t> input_nodes,
                                              std::span<const double> x_dc);

}  // namespace solver
