// Op-amps: the generic dual and quad packages (single- or two-stage), the
// typed two-stage models, the externally compensated one and the
// single-stage one with input resistance.
#include <algorithm>
#include <cassert>
#include <numbers>
#include <string>

#include "base/format.hpp"
#include "base/num.hpp"
#include "elab_context.hpp"
#include "solver/hidden.hpp"

namespace solver::elab {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// An ideal two-stage op-amp: no current limit and no output limit.
constexpr double kIdealIlim = 1000.0;
constexpr double kIdealVmax = 1e6;

// Nodes of one amplifier of a two-stage model, and its offset draw.
struct Unit {
  NodeId p, m, x, o;
  double offset_draw;  // in [-1, 1)
};

// The steps every two-stage unit shares. Nothing when a pin is on no net.
base::Result<std::optional<Unit>> two_stage_unit(const Context& ctx, const Component& c, const OpAmpUnit& u) {
  const auto n = ctx.pins<3>(c, {u.p, u.m, u.o});
  if (!n) return std::optional<Unit>{};
  const auto x = ctx.circuit.nodes.find(op_amp_unit_node_name(c.ref, u.o));
  if (x == ctx.circuit.nodes.end())
    return base::fail(base::format("{}: chýba vnútorný uzol sekcie {}", c.ref, u.o));
  std::string key = c.ref;
  key.append(".vio").append(u.o);
  const double d = symmetric_draw(ctx.params.seed, key);
  return std::optional<Unit>{Unit{(*n)[0], (*n)[1], x->second, (*n)[2], d}};
}

bool is_ideal(const Context& ctx, const Component& c) { return contains(ctx.params.ideal_opamps, c.ref); }

// How far the DC solver has stepped the gain below 200000 (1 at full gain).
double gain_scale(const ElabParams& p) { return base::min_num(p.opamp_gain / 200000.0, 1.0); }

// Calls emit(unit) for every unit of the package whose pins are on nets.
template <class Emit>
base::Status for_each_two_stage_unit(Context& ctx, const Component& c, Emit&& emit) {
  for (const OpAmpUnit& u : op_amp_units(c.part)) {
    const auto unit = two_stage_unit(ctx, c, u);
    if (!unit) return unit.failure();
    if (*unit) emit(**unit);
  }
  return {};
}

base::Status generic_package(Context& ctx, const Component& c) {
  const ElabParams& p = ctx.params;
  if (!p.two_stage_opamps) {
    for (const OpAmpUnit& u : op_amp_units(c.part))
      if (const auto n = ctx.pins<3>(c, {u.p, u.m, u.o}))
        ctx.add(el::OpAmp{(*n)[0], (*n)[1], (*n)[2], p.opamp_gain, 13.0, 0.01});
    return {};
  }
  const bool ideal = is_ideal(ctx, c);
  constexpr double gm = 0.01;
  // Dominant pole: gm/(2*pi*C) is the gain-bandwidth, ilim/C the slew rate.
  const double cc = gm / (p.opamp_gbw * kTwoPi);
  return for_each_two_stage_unit(ctx, c, [&](const Unit& u) {
    ctx.add(el::OpAmp2{u.p, u.m, u.x, u.o, gm, ideal ? kIdealIlim : cc * p.opamp_slew,
                       ideal ? kIdealVmax : 13.0, 0.01, u.offset_draw * p.opamp_voff,
                       base::max_num(p.opamp_vdb, 1e-4), base::min_num(base::max_num(p.opamp_kdb, 0.0), 0.95),
                       p.noise_on ? 1.225e-15 : 0.0, 0.0, 0.0});
    // Input-stage DC gain gm/g = opamp_gain.
    ctx.add(el::R{u.x, 0, gm / p.opamp_gain});
    if (ctx.engine()) ctx.add_cap(u.x, 0, cc);
  });
}

// Constants of a typed two-stage op-amp.
struct TypedModel {
  double gm;    // S
  double gain;  // input-stage DC gain at full opamp_gain
  double ilim;  // A
  double vmax;  // V
  double ro;    // ohm
  double voff;  // V, offset spread
  double vn2;   // V^2/Hz
  double cc;    // F; 0 for the kind whose capacitor is external
};

// gm/(2*pi*cc) is 5 MHz for T1 and T2 and 1 MHz with 30 pF.
constexpr TypedModel kT1{
    3.141592653589793e-4, 45000.0, 2.9999999999999997e-5, 13.0, 150.0, 0.002, 5.29e-16, 1e-11};
constexpr TypedModel kT2{
    3.141592653589793e-4, 300000.0, 1.1999999999999999e-4, 12.5, 50.0, 0.003, 1.44e-16, 1e-11};
constexpr TypedModel kT3{1.8849555921538757e-4, 160000.0, 2.4e-5, 13.0, 75.0, 0.001, 2.025e-15, 3e-11};
constexpr TypedModel kT4{1.8849555921538757e-4, 200000.0, 1.5e-5, 13.0, 75.0, 0.001, 5.29e-16, 3e-11};
constexpr TypedModel kT5{1.8849555921538757e-4, 130000.0, 1.5e-5, 13.0, 75.0, 0.001, 5.29e-16, 0.0};

base::Status typed(Context& ctx, const Component& c, const TypedModel& t) {
  const ElabParams& p = ctx.params;
  const bool ideal = is_ideal(ctx, c);
  const double s = gain_scale(p);
  return for_each_two_stage_unit(ctx, c, [&](const Unit& u) {
    ctx.add(el::OpAmp2{u.p, u.m, u.x, u.o, t.gm, ideal ? kIdealIlim : t.ilim, ideal ? kIdealVmax : t.vmax,
                       1.0 / t.ro, u.offset_draw * t.voff, 1e-4, 0.0, p.noise_on ? t.vn2 : 0.0, 0.0, 0.0});
    // The input stage's DC gain follows opamp_gain while the DC solver steps it.
    ctx.add(el::R{u.x, 0, t.gm / (t.gain * s)});
    if (ctx.engine()) ctx.add_cap(u.x, 0, t.cc);
  });
}

// Compensation capacitor between pins 1 and 8, moved to the internal nodes.
base::Status typed_external_cap(Context& ctx, const Component& c) {
  const auto cap = std::find_if(ctx.comp_caps.begin(), ctx.comp_caps.end(),
                                [&](const CompCap& cc) { return cc.opamp_ref == c.ref; });
  if (cap == ctx.comp_caps.end())
    return base::fail(base::format("{}: {} bez kompenzačného C", c.ref, c.part));
  TypedModel t = kT5;
  t.cc = cap->capacitance;
  return typed(ctx, c, t);
}

// External network on pins 3, 12 and 9: its capacitance scales the
// transconductance and the current limit; the internal node keeps 30 pF.
base::Status network_compensated(Context& ctx, const Component& c) {
  const auto net = std::find_if(ctx.comp_networks.begin(), ctx.comp_networks.end(),
                                [&](const CompNetwork& n) { return n.opamp_ref == c.ref; });
  if (net == ctx.comp_networks.end()) return base::fail(base::format("{}: bez kompenzačného C", c.ref));
  const double cn = net->capacitance;
  const ElabParams& p = ctx.params;
  const bool ideal = is_ideal(ctx, c);
  const double s = gain_scale(p);
  constexpr double c_internal = 3e-11;
  const double gm = (0.003 / cn) * kTwoPi * c_internal;
  const double ilim = (0.0015 / cn) * c_internal;
  return for_each_two_stage_unit(ctx, c, [&](const Unit& u) {
    ctx.add(el::OpAmp2{u.p, u.m, u.x, u.o, gm, ideal ? kIdealIlim : ilim,
                       ideal ? kIdealVmax : p.rail_volts - 1.3, 0.006666666666666667, u.offset_draw * 0.002,
                       1e-4, 0.0, p.noise_on ? 1e-16 : 0.0, 0.0, 0.0});
    ctx.add(el::R{u.x, 0, gm / (45000.0 * s)});
    ctx.add(el::R{u.p, u.m, 4e-6});  // 250 kohm between the inputs
    if (ctx.engine()) ctx.add_cap(u.x, 0, c_internal);
  });
}

// Single-stage model with 350 kohm between the inputs.
void single_stage(Context& ctx, const Component& c) {
  const auto n = ctx.pins<3>(c, {"3", "2", "6"});
  if (!n) return;
  const ElabParams& p = ctx.params;
  const double gain =
      contains(gain_capped_opamp_refs(), c.ref) ? base::min_num(p.opamp_gain, 300.0) : p.opamp_gain;
  const auto [pp, mm, oo] = *n;
  ctx.add(el::OpAmp{pp, mm, oo, gain, 13.0, 0.006666666666666667});
  ctx.add(el::R{pp, mm, 2.8571428571428573e-6});
}

}  // namespace

base::Status emit_opamp(Context& ctx, PartKind kind, const Component& c) {
  switch (kind) {
    case PartKind::OpAmpQuad:
    case PartKind::OpAmpDual:
      return generic_package(ctx, c);
    case PartKind::OpAmpT1:
      return typed(ctx, c, kT1);
    case PartKind::OpAmpT2:
      return typed(ctx, c, kT2);
    case PartKind::OpAmpT3:
      return typed(ctx, c, kT3);
    case PartKind::OpAmpT4:
      return typed(ctx, c, kT4);
    case PartKind::OpAmpT5:
      return typed_external_cap(ctx, c);
    case PartKind::OpAmpT6:
      return network_compensated(ctx, c);
    case PartKind::OpAmpT7:
      single_stage(ctx, c);
      return {};
    default:
      assert(false && "emit_opamp: not an op-amp part kind");
      return {};
  }
}

}  // namespace solver::elab
