#pragma once
// Elaboration: a Circuit and an ElabParams record become the solver's
// element list (and, in engine mode, the capacitors the engines turn into
// companion models).
//
// Element order is behaviour: it fixes the element indices of the bypass
// cache, the limiting memory and the order of the noise draws. Elements come
// component by component in netlist order, then the rails, input a, input b
// and the extra inputs.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/element.hpp"

namespace solver {

enum class ElabMode : bool {
  // No capacitors recorded; capacitors are open (the listed ones shorted);
  // inputs become complete Norton sources.
  Dc = false,
  // Every capacitor recorded; inputs get only their source resistance,
  // because the engines drive those nodes themselves.
  Engine = true,
};

// The external compensation network of an op-amp: its members are not
// elaborated themselves, the capacitance on pin 12 scales the model.
struct CompNetwork {
  std::string opamp_ref;
  std::vector<std::string> members;
  double capacitance = 0.0;  // farads
};

// A compensation capacitor between pins 1 and 8 of an op-amp: it moves to the
// op-amp's internal node and is not elaborated itself.
struct CompCap {
  std::string opamp_ref;
  std::string cap_ref;
  double capacitance = 0.0;  // farads
};

// The first error ends the elaboration; no partial result.
base::Result<ElabOutput> elaborate(const Circuit& circuit, const ElabParams& params, ElabMode mode);

// DC-mode elaboration wrapped as a system of the whole circuit; the
// capacitor list is dropped.
base::Result<MnaSystem> elaborate_system(const Circuit& circuit, const ElabParams& params);

// Node of pin "{reference}.{pin}": an override of that pin key wins (the
// first one), else the pin's netlist net. Nothing when the pin is on no net
// or the net is not a node.
std::optional<NodeId> pin_node(const Circuit& circuit, std::span<const PinOverride> overrides,
                               std::string_view reference, std::string_view pin);

// The netlist net of a pin of a component; nothing when it is on no net.
std::optional<std::string_view> pin_net(const Circuit& circuit, const Component& component,
                                        std::string_view pin);

// Node "{reference}{suffix}", or the error "{ref}: chýba vnútorný uzol".
base::Result<NodeId> internal_node(const Circuit& circuit, std::string_view reference,
                                   std::string_view suffix);

// Norton source on a net (R to ground, then the current volts/ohms); nothing
// when the net is not a node.
void add_input_source(const Circuit& circuit, std::string_view net, double volts, double ohms,
                      std::vector<Element>& elements);

// Inductance between a and b through a gyrator around internal node c (the
// capacitor L*g^2 at c, engine mode only; in DC mode the gyrator alone holds
// v(a) = v(b)). An inductance <= 0 is a near short, with c tied to ground.
void add_gyrator_inductor(std::vector<Element>& elements, std::vector<CapEntry>& capacitors, ElabMode mode,
                          NodeId a, NodeId b, NodeId c, double inductance);

std::vector<CompNetwork> collect_comp_networks(const Circuit& circuit);
std::vector<CompCap> collect_comp_caps(const Circuit& circuit);

}  // namespace solver
