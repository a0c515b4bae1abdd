/*
 * Supplies the net and block names of a channel, and helpers that assemble name lists and block
 * specs, pick component references by net and load a netlist. Each name is looked up by key
 * through hidden_name on first use and then kept, so the returned references stay valid while the
 * program runs. section_parts merges the shared nets with those of the block specs and lets
 * section_net_filter find the components not wholly inside that set. Failure to parse a netlist is
 * fatal here rather than returned.
 */
#include "solver/model_module.hpp"

#include <algorithm>
#include <unordered_map>

#include "fatal.hpp"
#include "solver/hidden.hpp"

namespace solver {
namespace {

constexpr std::string_view kChannelNames = "m12/names.txt";

}  // namespace

// The language makes concurrent first calls run the lookup once; the accessors below follow the
// same pattern with other keys.
const std::string& channel_input_1_net() {
  static const std::string name = hidden_name(kChannelNames, "input_net_1");
  return name;
}
const std::string& channel_input_2_net() {
  static const std::string name = hidden_name(kChannelNames, "input_net_2");
  return name;
}
const std::string& channel_rail_positive() {
  static const std::string name = hidden_name(kChannelNames, "rail_positive");
  return name;
}
const std::string& channel_rail_negative() {
  static const std::string name = hidden_name(kChannelNames, "rail_negative");
  return name;
}
const std::string& channel_common_net() {
  static const std::string name = hidden_name(kChannelNames, "common_net");
  return name;
}
const std::string& channel_out_plus_net() {
  static const std::string name = hidden_name(kChannelNames, "out_plus_net");
  return name;
}
const std::string& channel_out_minus_net() {
  static const std::string name = hidden_name(kChannelNames, "out_minus_net");
  return name;
}
const std::string& channel_eq_switch() {
  static const std::string name = hidden_name(kChannelNames, "eq_switch");
  return name;
}
const std::string& channel_input_block() {
  static const std::string name = hidden_name(kChannelNames, "input_block");
  return name;
}
const std::string& channel_corrector_block() {
  static const std::string name = hidden_name(kChannelNames, "corrector_block");
  return name;
}
const std::string& channel_output_block() {
  static const std::string name = hidden_name(kChannelNames, "output_block");
  return name;
}

// The order of the result is first, the second input net, then list; duplicates are kept.
std::vector<std::string> names_with_hidden(std::string_view first, std::span<const std::string> list) {
  std::vector<std::string> names;
  // The two extra places hold the leading names, so no reallocation follows.
  names.reserve(list.size() + 2);
  names.emplace_back(first);
  names.push_back(channel_input_2_net());
  names.insert(names.end(), list.begin(), list.end());
  return names;
}

BlockSpec block_spec(std::string name, std::vector<std::string> nets, std::vector<LoadSpec> loads) {
  BlockSpec block_spec;
  block_spec.name = std::move(name);
  block_spec.nets = std::move(nets);
  block_spec.loads = std::move(loads);
  return block_spec;
}

// Keeps the netlist order. With nets {A}, a part with pins on A and B is listed because B is
// outside; with {A, B} it is not. A part without any pin is listed too, and so is every part when
// the netlist has no pins or nets is empty.
std::vector<std::string> section_net_filter(const Netlist& netlist, const std::unordered_set<std::string>& nets) {
  // reference -> nets of its pins; the reference is the pin key up to its first '.'
  std::unordered_map<std::string_view, std::vector<std::string_view>> nets_of;
  for (const auto& [pin, net] : netlist.pin_nets) {
    const std::string_view key(pin);
    // The views point into netlist.pin_nets, which outlives this map. Pin "R1.2" is filed under
    // "R1"; a key without a dot is used whole, since find then returns npos.
    nets_of[key.substr(0, key.find('.'))].push_back(net);
  }
  std::vector<std::string> refs;
  const bool list_all = nets_of.empty() || nets.empty();
  for (const Component& c : netlist.components) {
    const auto it = nets_of.find(c.ref);
    const bool outside =
        list_all || it == nets_of.end() ||
        std::any_of(it->second.begin(), it->second.end(),
                    [&](std::string_view net) { return !nets.contains(std::string(net)); });
    if (outside) refs.push_back(c.ref);
  }
  return refs;
}

// Sorting makes the result independent of the netlist order. It compares characters, not numbers,
// so "R10" comes before "R2".
std::vector<std::string> section_parts(const Netlist& netlist, std::span<const std::string> common_nets,
                                       std::span<const BlockSpec> specs) {
  std::unordered_set<std::string> nets(common_nets.begin(), common_nets.end());
  for (const BlockSpec& block_spec : specs) nets.insert(block_spec.nets.begin(), block_spec.nets.end());
  std::vector<std::string> refs = section_net_filter(netlist, nets);
  std::sort(refs.begin(), refs.end());
  return refs;
}

// The search covers names added by this same call, so target {a} with names {b, a, b} becomes {a,
// b}. names must not view target, whose storage may move on push_back.
void append_absent(std::vector<std::string>& target, std::span<const std::string> names) {
  for (const std::string& name : names)
    if (std::find(target.begin(), target.end(), name) == target.end()) target.push_back(name);
}

Netlist parse_stored_netlist(std::string_view text) {
  base::Result<Netlist> parsed = parse_kicad_netlist(text);
  // This call must not return, because the next line dereferences the result.
  if (!parsed) detail::fatal("netlist");
  return std::move(*parsed);
}

}  // namespace solver
