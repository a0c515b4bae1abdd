/*
 * Turns a netlist into a circuit whose nodes are numbered. Ground takes 0, the other nets follow
 * in byte order, then the op amp outputs that are wired, and last the extra nodes of coils and
 * inductors; node_count is the next free number throughout. ensure_node can add further names
 * later without moving the numbers already given.
 */
#include "solver/circuit.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace solver {
namespace {

// Enters a name with the next number; an existing name is renumbered (its
// old number stays counted but unnamed).
void enter(Circuit& c, std::string name) { c.nodes.insert_or_assign(std::move(name), c.node_count++); }

}  // namespace

Circuit netlist_to_circuit(Netlist netlist) {
  Circuit c;
  static_cast<Netlist&>(c) = std::move(netlist);
  c.nodes.emplace("GND", 0);
  c.node_count = 1;

  // The pointers refer to keys inside c.nets, so it must not change while they are in use. Sorting
  // frees the numbering from the container's own order: nets B, GND and A give A = 1 and B = 2.
  std::vector<const std::string*> names;
  names.reserve(c.nets.size());
  for (const auto& entry : c.nets) names.push_back(&entry.first);
  // Byte order: std::string compares as unsigned char, a proper prefix first.
  std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* name : names)
    if (*name != "GND") enter(c, *name);

  for (const Component& comp : c.components) {
    for (const OpAmpUnit& unit : op_amp_units(comp.part)) {
      // An output on no net gets no node. Ref U1 with output 7 looks up "U1.7" and enters "U1_x7".
      std::string key = comp.ref;
      key += '.';
      key += unit.o;
      if (c.pin_nets.contains(key)) enter(c, op_amp_unit_node_name(comp.ref, unit.o));
    }
  }

  for (const Component& comp : c.components) {
    switch (part_kind(comp.part)) {
      case PartKind::CoilLR:
        enter(c, comp.ref + "_xl");
        enter(c, comp.ref + "_e");
        break;
      case PartKind::CoilRL:
        enter(c, comp.ref + "_xl");
        enter(c, comp.ref + "_m");
        break;
      case PartKind::Inductor:
        enter(c, comp.ref + "_xl");
        break;
      default:
        break;
    }
  }
  return c;
}

std::size_t ensure_node(Circuit& circuit, const std::string& name) {
  // Unlike enter, this keeps a known name's number and leaves node_count as it was.
  const auto [it, added] = circuit.nodes.try_emplace(name, circuit.node_count);
  if (added) ++circuit.node_count;
  return it->second;
}

base::Result<Circuit> circuit_from_file(const std::string& path) {
  auto netlist = read_netlist_file(path);
  if (!netlist) return netlist.failure();
  return netlist_to_circuit(std::move(*netlist));
}

std::string op_amp_unit_node_name(std::string_view reference, std::string_view output_pin) {
  std::string name(reference);
  name += "_x";
  name += output_pin;
  return name;
}

}  // namespace solver
