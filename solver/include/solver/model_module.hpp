#pragma once
// What every circuit model module is built from: a stored netlist, stored
// name lists read once on first use, block tables per circuit section, and
// the list of parts each section leaves out.
//
// A module keeps each stored text in a function-local static of its own
// accessor (hidden.hpp shows the pattern); the helpers here assemble tables
// and lists from those texts.
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "solver/netlist.hpp"
#include "solver/rt_blocks_spec.hpp"

namespace solver {

// Texts shared by the channel-circuit modules: the same names in every
// module of the family (stored once, in the channel circuit's name file).
const std::string& channel_input_1_net();
const std::string& channel_input_2_net();
const std::string& channel_rail_positive();
const std::string& channel_rail_negative();
const std::string& channel_common_net();  // "GND"
const std::string& channel_out_plus_net();
const std::string& channel_out_minus_net();
const std::string& channel_eq_switch();
const std::string& channel_input_block();
const std::string& channel_corrector_block();
const std::string& channel_output_block();

// [first, input 2 net, list...]: a later section's first block also owns
// the net where it is driven and the input 2 net.
std::vector<std::string> names_with_hidden(std::string_view first, std::span<const std::string> list);

// One block without theta or slow flag.
BlockSpec block_spec(std::string name, std::vector<std::string> nets, std::vector<LoadSpec> loads = {});

// References, in component order, of the components that do not lie wholly
// on `nets`: a component with a pin on another net, or with no pin at all.
// With an empty netlist net map or an empty set every component is listed.
std::vector<std::string> section_net_filter(const Netlist& netlist, const std::unordered_set<std::string>& nets);

// The sorted references a section leaves out: the parts not lying wholly on
// the common nets and the nets of the section's blocks.
std::vector<std::string> section_parts(const Netlist& netlist, std::span<const std::string> common_nets,
                                       std::span<const BlockSpec> specs);

// Appends each of `names` that `target` does not hold yet (byte-wise
// comparison, names appended in this call included), in order.
void append_absent(std::vector<std::string>& target, std::span<const std::string> names);

// A stored netlist that must parse: a failure stops the program ("netlist").
Netlist parse_stored_netlist(std::string_view text);

}  // namespace solver
