#pragma once
// A netlist with its nodes numbered.
//
// Numbering, fixed for the whole solver: "GND" is node 0 (entered even when
// no net has that name); then every other net name in ascending byte order;
// then the internal node "{ref}_x{pin}" of every op-amp unit whose output
// pin is on a net (components in order, units in table order); then the
// internal nodes of the inductor parts ("{ref}_xl", and "{ref}_e" or
// "{ref}_m"). Unknown k of a solution vector is the voltage of node k + 1.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.hpp"
#include "solver/netlist.hpp"
#include "solver/part_names.hpp"

namespace solver {

// The Netlist whole (components, nets, pin_nets, unchanged) plus the node map.
struct Circuit : Netlist {
  // Node name -> number. Names are net names and internal node names.
  std::unordered_map<std::string, std::size_t> nodes;
  // The next free node number: the number of nodes including ground.
  std::size_t node_count = 1;

  // Number of unknown node voltages.
  std::size_t unknowns() const noexcept { return node_count - 1; }
};

// Numbers the nodes of a netlist. Does not fail.
Circuit netlist_to_circuit(Netlist netlist);

// The number of a node; a new name is entered with the next free number.
std::size_t ensure_node(Circuit& circuit, const std::string& name);

// read_netlist_file, then netlist_to_circuit; the reader's error passes through.
base::Result<Circuit> circuit_from_file(const std::string& path);

// "{}_x{}" of an op-amp reference and a unit's output pin (U3, 1 -> U3_x1).
std::string op_amp_unit_node_name(std::string_view reference, std::string_view output_pin);

}  // namespace solver
