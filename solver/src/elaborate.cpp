/*
 * Turns a circuit into the elements and capacitors the solver works on. elaborate first finds the
 * capacitors and networks that belong to certain op-amps, then passes the remaining components to
 * an emitter chosen by part kind, and last adds rails and inputs. All of them append to one
 * ElabOutput through the shared Context, and the first bad value ends the run with a failure. Pins
 * are resolved by text, from "ref.pin" to net to node, with node 0 as ground. elaborate_system is
 * the DC route, from circuit straight to an MnaSystem.
 */
#include "solver/elaborate.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "base/format.hpp"
#include "base/utf8.hpp"
#include "elab_context.hpp"
#include "solver/value.hpp"

namespace solver {
namespace elab {

bool contains(std::span<const std::string> list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

std::optional<double> flicker_amp2(const ElabParams& params, std::string_view reference) {
  const auto& list = params.flicker;
  const auto it = std::find_if(list.begin(), list.end(),
                               [&](const FlickerSource& f) { return f.reference == reference; });
  if (it == list.end()) return std::nullopt;
  return it->amp2;
}

base::Failure bad_value(const Component& c) {
  return base::fail(base::format("{}: hodnota '{}'", c.ref, c.value));
}

// Zero passes here. capacitance_of turns an empty result into a failure, while the two collectors
// only decline to treat the part specially.
std::optional<double> read_capacitance(std::string_view value) {
  const auto v = parse_value(base::trim_white_space(value), CAPACITANCE_LETTERS);
  if (!v || !std::isfinite(*v) || *v < 0.0) return std::nullopt;
  return v;
}

// An entry in r_values wins over the netlist text, which is then not parsed at all. Whoever fills
// the map must keep it finite and positive, since the assert vanishes under NDEBUG.
base::Result<double> resistance_of(const ElabParams& params, const Component& c) {
  if (const auto it = params.r_values.find(c.ref); it != params.r_values.end()) {
    assert(std::isfinite(it->second) && it->second > 0.0 && "r_values: resistance must be positive");
    return it->second;
  }
  // Only the part before a slash is the value: "10k/1W" is read as "10k". With no slash, find
  // gives npos and substr keeps the whole text.
  const std::string_view text = std::string_view(c.value).substr(0, c.value.find('/'));
  const auto v = parse_value(base::trim_white_space(text), RESISTANCE_LETTERS);
  // A zero, negative or infinite resistance would give the solver an
  // infinite or negative conductance.
  if (!v || !std::isfinite(*v) || *v <= 0.0) return bad_value(c);
  return *v;
}

base::Result<double> capacitance_of(const ElabParams& params, const Component& c) {
  if (const auto it = params.c_values.find(c.ref); it != params.c_values.end()) {
    assert(std::isfinite(it->second) && it->second >= 0.0 && "c_values: capacitance must be >= 0");
    return it->second;
  }
  if (const auto v = read_capacitance(c.value)) return *v;
  return bad_value(c);
}

base::Result<double> inductance_of(const ElabParams& params, const Component& c) {
  if (const auto it = params.l_values.find(c.ref); it != params.l_values.end()) {
    // <= 0 is allowed: it asks for the short.
    assert(std::isfinite(it->second) && "l_values: inductance must be finite");
    return it->second;
  }
  const auto v = parse_value(base::trim_white_space(c.value), INDUCTANCE_LETTERS);
  // No sign test, so zero or negative text is accepted like a map entry; add_gyrator_inductor
  // makes a near short of it.
  if (!v || !std::isfinite(*v)) return bad_value(c);
  return *v;
}

namespace {

bool is_comp_member(std::span<const CompNetwork> networks, std::string_view ref) {
  return std::any_of(networks.begin(), networks.end(),
                     [&](const CompNetwork& n) { return contains(n.members, ref); });
}

// An unknown part counts as success and adds nothing. The switch has no default, so a compiler
// with switch warnings on can point out a new PartKind that is not routed.
base::Status emit_component(Context& ctx, const Component& c) {
  const PartKind kind = part_kind(c.part);
  switch (kind) {
    case PartKind::Unknown:
      return {};
    case PartKind::Resistor:
    case PartKind::Fixed1k:
    case PartKind::Pot:
    case PartKind::Spst:
    case PartKind::Spdt:
    case PartKind::Capacitor:
    case PartKind::Inductor:
    case PartKind::CoilLR:
    case PartKind::CoilRL:
      return emit_passive(ctx, kind, c);
    case PartKind::Diode:
    case PartKind::Led:
    case PartKind::Zener:
    case PartKind::Bjt:
    case PartKind::Jfet:
    case PartKind::Jfet2:
    case PartKind::PmosArray:
      return emit_device(ctx, kind, c);
    case PartKind::OpAmpQuad:
    case PartKind::OpAmpDual:
    case PartKind::OpAmpT1:
    case PartKind::OpAmpT2:
    case PartKind::OpAmpT3:
    case PartKind::OpAmpT4:
    case PartKind::OpAmpT5:
    case PartKind::OpAmpT6:
    case PartKind::OpAmpT7:
      return emit_opamp(ctx, kind, c);
  }
  return {};
}

// Elements hold conductance, so 100 ohms is stored as 0.01, and ohms must not be zero. A net that
// is not in the circuit is skipped.
void add_ground_resistance(const Circuit& circuit, std::string_view net, double ohms,
                           std::vector<Element>& elements) {
  if (const auto it = circuit.nodes.find(std::string(net)); it != circuit.nodes.end())
    elements.push_back(el::R{it->second, 0, 1.0 / ohms});
}

}  // namespace
}  // namespace elab

base::Result<ElabOutput> elaborate(const Circuit& circuit, const ElabParams& params, ElabMode mode) {
  const std::vector<CompCap> comp_caps = collect_comp_caps(circuit);
  const std::vector<CompNetwork> comp_networks = collect_comp_networks(circuit);
  ElabOutput out;
  // The context holds spans over the two vectors and a reference to out, so both vectors must be
  // complete before this line and stay unchanged while it is in use.
  elab::Context ctx{circuit, params, mode, comp_caps, comp_networks, out};

  for (const Component& c : circuit.components) {
    // Members of a network are left out here because the op-amp's model stands for them.
    // Capacitors in comp_caps are not skipped: they still reach emit_passive, which can see that
    // list.
    if (elab::contains(params.excluded, c.ref) || elab::is_comp_member(comp_networks, c.ref)) continue;
    if (auto st = elab::emit_component(ctx, c); !st) return st.failure();
  }

  // Rails: voltage sources of 0.1 ohm internal resistance.
  if (params.rails_on)
    for (const Rail& rail : params.rails) add_input_source(circuit, rail.net, rail.volts, 0.1, out.elements);

  // Engine mode keeps just the input's resistance to ground and ignores volts; the other modes add
  // the source too. Rails above are full sources in every mode.
  const auto input = [&](std::string_view net, double volts, double ohms) {
    if (mode == ElabMode::Engine)
      elab::add_ground_resistance(circuit, net, ohms, out.elements);
    else
      add_input_source(circuit, net, volts, ohms, out.elements);
  };
  input(params.input_net_a, params.input_a_volts, params.input_ohms);
  input(params.input_net_b, params.input_b_volts, params.input_ohms);
  for (std::size_t i = 0; i < params.extra_input_nets.size(); ++i) {
    // The resistance list may be shorter than the net list: three nets with {50} get 50, 100 and
    // 100 ohms.
    const double ohms = i < params.extra_input_ohms.size() ? params.extra_input_ohms[i] : 100.0;
    input(params.extra_input_nets[i], 0.0, ohms);
  }
  return out;
}

base::Result<MnaSystem> elaborate_system(const Circuit& circuit, const ElabParams& params) {
  auto out = elaborate(circuit, params, ElabMode::Dc);
  if (!out) return out.failure();
  // Only the elements are passed on; the capacitor list is dropped, as a capacitor carries no
  // current at DC.
  return MnaSystem::from_elements(std::move(out->elements), circuit.node_count);
}

std::optional<NodeId> pin_node(const Circuit& circuit, std::span<const PinOverride> overrides,
                               std::string_view reference, std::string_view pin) {
  std::string key;
  key.reserve(reference.size() + 1 + pin.size());
  key.append(reference).append(".").append(pin);

  const std::string* net = nullptr;
  const auto over =
      std::find_if(overrides.begin(), overrides.end(), [&](const PinOverride& o) { return o.pin == key; });
  // An override replaces the circuit's own net for that pin. If its net has no node the result is
  // nothing, with no return to the original net.
  if (over != overrides.end()) {
    net = &over->net;
  } else if (const auto it = circuit.pin_nets.find(key); it != circuit.pin_nets.end()) {
    net = &it->second;
  } else {
    return std::nullopt;
  }
  const auto node = circuit.nodes.find(*net);
  if (node == circuit.nodes.end()) return std::nullopt;
  return node->second;
}

// Reads the circuit's own wiring, without overrides. The view points into circuit.pin_nets, so it
// must not outlive the circuit or a change to that entry.
std::optional<std::string_view> pin_net(const Circuit& circuit, const Component& component,
                                        std::string_view pin) {
  const auto it = circuit.pin_nets.find(component.ref + "." + std::string(pin));
  if (it == circuit.pin_nets.end()) return std::nullopt;
  return std::string_view(it->second);
}

// Unlike an unconnected pin, a missing internal node is a failure. The node must already be in the
// circuit under the reference with the suffix joined directly on.
base::Result<NodeId> internal_node(const Circuit& circuit, std::string_view reference,
                                   std::string_view suffix) {
  std::string name(reference);
  name.append(suffix);
  const auto it = circuit.nodes.find(name);
  if (it == circuit.nodes.end()) return base::fail(base::format("{}: chýba vnútorný uzol", reference));
  return it->second;
}

void add_input_source(const Circuit& circuit, std::string_view net, double volts, double ohms,
                      std::vector<Element>& elements) {
  const auto it = circuit.nodes.find(std::string(net));
  if (it == circuit.nodes.end()) return;
  // Norton form of a source with series resistance, which needs no extra unknown for a branch
  // current. A 20 V rail at 0.1 ohm becomes a conductance of 10 and a current of 200 A. ohms must
  // not be zero.
  elements.push_back(el::R{it->second, 0, 1.0 / ohms});
  elements.push_back(el::Isrc{it->second, 0, volts / ohms});
}

void add_gyrator_inductor(std::vector<Element>& elements, std::vector<CapEntry>& capacitors, ElabMode mode,
                          NodeId a, NodeId b, NodeId c, double inductance) {
  constexpr double g = 0.001;  // gyration conductance
  if (inductance > 0.0) {
    // With g = 0.001, an inductance of 0.5 H becomes 0.5 uF at c. Without that capacitor, outside
    // engine mode, no current can leave c, so an ideal gyrator holds a and b at equal voltage, as
    // an inductor does at DC.
    elements.push_back(el::Gyr{a, b, c, 0, g});
    // The capacitance L*g^2 at c makes the port a-b an inductance L.
    if (mode == ElabMode::Engine) capacitors.push_back(CapEntry{c, 0, inductance * g * g});
  } else {
    // A near short; the internal node, which nothing else uses, tied to ground.
    elements.push_back(el::R{a, b, 1000.0});
    // The last value is a conductance: 1000 above is one milliohm. Without this tie, c would have
    // an empty row and the matrix would be singular.
    elements.push_back(el::R{c, 0, 1.0});
  }
}

// Pairs each OpAmpT5 with the capacitors wired between its pins 1 and 8. Two such capacitors in
// parallel give two entries with the same op-amp reference.
std::vector<CompCap> collect_comp_caps(const Circuit& circuit) {
  std::vector<CompCap> found;
  for (const Component& op : circuit.components) {
    if (part_kind(op.part) != PartKind::OpAmpT5) continue;
    const auto na = pin_net(circuit, op, "1");
    const auto nb = pin_net(circuit, op, "8");
    if (!na || !nb) continue;
    for (const Component& q : circuit.components) {
      if (q.part != "C") continue;
      const auto n1 = pin_net(circuit, q, "1");
      const auto n2 = pin_net(circuit, q, "2");
      if (!n1 || !n2) continue;
      // A capacitor has no direction here, so both ways round count.
      if (!((*n1 == *na && *n2 == *nb) || (*n1 == *nb && *n2 == *na))) continue;
      // An unreadable value leaves it an ordinary capacitor.
      if (const auto c = elab::read_capacitance(q.value)) found.push_back(CompCap{op.ref, q.ref, *c});
    }
  }
  return found;
}

// Gathers, for each OpAmpT6, the resistors touching pin 3 and the capacitors touching pin 9 or 12.
// The listed members later drop out of elaborate's component loop.
std::vector<CompNetwork> collect_comp_networks(const Circuit& circuit) {
  std::vector<CompNetwork> found;
  // A pin on no net never matches an absent net.
  const auto on = [](std::optional<std::string_view> pin, std::optional<std::string_view> net) {
    return pin && net && *pin == *net;
  };
  for (const Component& op : circuit.components) {
    if (part_kind(op.part) != PartKind::OpAmpT6) continue;
    const auto n3 = pin_net(circuit, op, "3");
    const auto n12 = pin_net(circuit, op, "12");
    const auto n9 = pin_net(circuit, op, "9");
    CompNetwork net{op.ref, {}, 0.0};
    bool have_c = false;
    for (const Component& q : circuit.components) {
      if (q.ref == op.ref) continue;
      const auto p1 = pin_net(circuit, q, "1");
      const auto p2 = pin_net(circuit, q, "2");
      switch (part_kind(q.part)) {
        case PartKind::Resistor:
          if (on(p1, n3) || on(p2, n3)) net.members.push_back(q.ref);
          break;
        case PartKind::Capacitor: {
          const bool on12 = on(p1, n12) || on(p2, n12);
          // One test for both pins, so a capacitor between 9 and 12 is listed once. One on pin 9
          // alone is a member but does not set the capacitance.
          if (on12 || on(p1, n9) || on(p2, n9)) net.members.push_back(q.ref);
          if (on12) {
            // The last capacitor on pin 12 decides. The model divides by its
            // capacitance, so zero counts as no capacitor.
            const auto c = elab::read_capacitance(q.value);
            have_c = c && *c > 0.0;
            net.capacitance = c.value_or(0.0);
          }
          break;
        }
        default:
          break;
      }
    }
    // Without a usable capacitance the member list is discarded as well, so those parts are
    // emitted as ordinary resistors and capacitors.
    if (have_c) found.push_back(std::move(net));
  }
  return found;
}

}  // namespace solver
