// Resistors, potentiometers, switches, capacitors and coils.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <optional>

#include "base/num.hpp"
#include "elab_context.hpp"

namespace solver::elab {
namespace {

constexpr double kSwitchG = 10.0;     // a closed contact: 0.1 ohm
constexpr double kDcShortG = 1000.0;  // a capacitor shorted for DC

// Returns a copy of the value, or nothing for a missing key, so that each caller picks its own
// default.
template <class Map>
auto find_value(const Map& map, const std::string& key) -> std::optional<typename Map::mapped_type> {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// The pins are looked up before the value is parsed, so a resistor that is not fully connected is
// skipped even when its value is unreadable.
base::Status resistor(Context& ctx, const Component& c) {
  const auto n = ctx.pins<2>(c, {"1", "2"});
  if (!n) return {};
  const auto r = resistance_of(ctx.params, c);
  if (!r) return r.failure();
  // The toleranced value feeds both the conductance and the thermal noise, which keeps the two
  // consistent.
  const double rt = *r * tolerance_factor(ctx.params, c.ref);
  const auto [a, b] = *n;
  ctx.add(el::R{a, b, 1.0 / rt});
  if (!ctx.params.noise_on) return {};
  // Thermal noise current density is 4kT/R, so ten times the resistance gives a tenth of it.
  ctx.add(el::Noise{a, b, kFourKT / rt, 0.0});
  if (const auto amp2 = flicker_amp2(ctx.params, c.ref)) ctx.add(el::Noise1f{a, b, *amp2, 0.0, 0.0, {}, 0.0});
  return {};
}

// One tolerance draw covers the whole track, so the two halves still add up to rt wherever the
// wiper stands.
base::Status potentiometer(Context& ctx, const Component& c) {
  const auto n = ctx.pins<3>(c, {"1", "2", "3"});
  if (!n) return {};
  const auto r = resistance_of(ctx.params, c);
  if (!r) return r.failure();
  const double rt = *r * tolerance_factor(ctx.params, c.ref);
  // Fraction of the track between pin 1 and the wiper, kept off both ends.
  double x = find_value(ctx.params.pots, c.ref).value_or(0.5);
  // Without the limits an end position would make one half 0 ohm and its conductance infinite.
  // With 10 kohm and x = 0 the lower half becomes 0.01 ohm, or 100 S.
  x = base::min_num(base::max_num(x, 1e-6), 0.999999);
  const double r1 = rt * x;
  const double r2 = rt * (1.0 - x);
  const auto [p1, w, p3] = *n;
  ctx.add(el::R{p1, w, 1.0 / r1});
  ctx.add(el::R{w, p3, 1.0 / r2});
  if (ctx.params.noise_on) {
    ctx.add(el::Noise{p1, w, kFourKT / r1, 0.0});
    ctx.add(el::Noise{w, p3, kFourKT / r2, 0.0});
  }
  return {};
}

void spst(Context& ctx, const Component& c) {
  // Only position 1 closes it; the pins of an open switch are never looked at.
  if (find_value(ctx.params.switches, c.ref) != std::uint8_t{1}) return;
  if (const auto n = ctx.pins<2>(c, {"1", "2"})) ctx.add(el::R{(*n)[0], (*n)[1], kSwitchG});
}

void spdt(Context& ctx, const Component& c) {
  const auto n = ctx.pins<3>(c, {"1", "2", "3"});
  if (!n) return;
  const auto [p1, common, p3] = *n;
  // One contact is closed in either state: a missing entry or 0 joins the common pin to pin 3, any
  // other position joins it to pin 1.
  const bool thrown = find_value(ctx.params.switches, c.ref).value_or(0) != 0;
  ctx.add(el::R{common, thrown ? p1 : p3, kSwitchG});
}

base::Status capacitor(Context& ctx, const Component& c) {
  // A compensation capacitor belongs to its op-amp's model.
  if (std::any_of(ctx.comp_caps.begin(), ctx.comp_caps.end(),
                  [&](const CompCap& cc) { return cc.cap_ref == c.ref; }))
    return {};
  const auto n = ctx.pins<2>(c, {"1", "2"});
  if (!n) return {};
  const auto [a, b] = *n;
  // The value is parsed only in engine mode, so a bad one goes unreported in DC mode. There a
  // capacitor is an open circuit and adds nothing, unless it is listed as shorted and becomes 1
  // milliohm.
  if (ctx.engine()) {
    const auto cap = capacitance_of(ctx.params, c);
    if (!cap) return cap.failure();
    ctx.add_cap(a, b, *cap * tolerance_factor(ctx.params, c.ref));
  } else if (contains(ctx.params.dc_shorted_caps, c.ref)) {
    ctx.add(el::R{a, b, kDcShortG});
  }
  return {};
}

// The third node is the internal one; inductor and coil pass their "_xl" node for it.
void gyrator(Context& ctx, NodeId a, NodeId b, NodeId c, double inductance) {
  add_gyrator_inductor(ctx.out.elements, ctx.out.capacitors, ctx.mode, a, b, c, inductance);
}

base::Status inductor(Context& ctx, const Component& c) {
  const auto n = ctx.pins<2>(c, {"1", "2"});
  if (!n) return {};
  const auto l = inductance_of(ctx.params, c);
  if (!l) return l.failure();
  // Looked up before anything is added, so a failure leaves the output lists as they were.
  const auto xl = internal_node(ctx.circuit, c.ref, "_xl");
  if (!xl) return xl.failure();
  gyrator(ctx, (*n)[0], (*n)[1], *xl, *l);
  return {};
}

struct Coil {
  double l;  // henries
  double r;  // ohms
};

// The value picks a preset pair, then each override replaces its own half. A 12 mH coil with only
// an l_values entry of 0.02 becomes 20 mH and keeps its 5 ohm.
Coil coil_of(const ElabParams& params, const Component& c) {
  Coil coil = value_kind(c.value) == ValueKind::Coil12mH ? Coil{0.012, 5.0} : Coil{0.1, 25.0};
  if (const auto l = find_value(params.l_values, c.ref)) coil.l = *l;
  if (const auto r = find_value(params.r_values, c.ref)) {
    // The callers divide by this resistance, so zero must not get through.
    assert(std::isfinite(*r) && *r > 0.0 && "r_values: resistance must be positive");
    coil.r = *r;
  }
  return coil;
}

// A coil with series resistance. Inductance first: pin 1, inductance, node
// "{}_e", resistance, pin 2. Resistance first: pin 1, resistance, node "{}_m",
// inductance, pin 2.
base::Status coil(Context& ctx, const Component& c, bool resistance_first) {
  const auto n = ctx.pins<2>(c, {"1", "2"});
  if (!n) return {};
  const auto [p1, p2] = *n;
  const Coil coil = coil_of(ctx.params, c);
  const char* const mid_suffix = resistance_first ? "_m" : "_e";
  // Both internal nodes are resolved before the first element is added, so a missing one does not
  // leave half a coil behind.
  const auto mid = internal_node(ctx.circuit, c.ref, mid_suffix);
  if (!mid) return mid.failure();
  const auto xl = internal_node(ctx.circuit, c.ref, "_xl");
  if (!xl) return xl.failure();
  if (resistance_first) {
    ctx.add(el::R{p1, *mid, 1.0 / coil.r});
    gyrator(ctx, *mid, p2, *xl, coil.l);
    return {};
  }
  // The middle node goes first and the outer pin second, as in the branch above, although here the
  // outer pin is pin 1.
  gyrator(ctx, *mid, p1, *xl, coil.l);
  // When "{}_e" is an engine input, its source resistance stands in for the
  // series resistance.
  if (!contains(ctx.params.extra_input_nets, c.ref + mid_suffix)) ctx.add(el::R{*mid, p2, 1.0 / coil.r});
  return {};
}

}  // namespace

base::Status emit_passive(Context& ctx, PartKind kind, const Component& c) {
  switch (kind) {
    case PartKind::Resistor:
      return resistor(ctx, c);
    case PartKind::Fixed1k:
      // 0.001 S is 1 kohm. The value text, tolerance and noise are not consulted for this kind.
      if (const auto n = ctx.pins<2>(c, {"1", "2"})) ctx.add(el::R{(*n)[0], (*n)[1], 0.001});
      return {};
    case PartKind::Pot:
      return potentiometer(ctx, c);
    case PartKind::Spst:
      spst(ctx, c);
      return {};
    case PartKind::Spdt:
      spdt(ctx, c);
      return {};
    case PartKind::Capacitor:
      return capacitor(ctx, c);
    case PartKind::Inductor:
      return inductor(ctx, c);
    case PartKind::CoilLR:
      return coil(ctx, c, false);
    case PartKind::CoilRL:
      return coil(ctx, c, true);
    default:
      assert(false && "emit_passive: not a passive part kind");
      return {};
  }
}

}  // namespace solver::elab
