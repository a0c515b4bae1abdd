// Diodes, LEDs, Zeners, bipolar transistors, JFETs and the PMOS array.
#include <algorithm>
#include <cassert>
#include <limits>
#include <string>
#include <utility>

#include "elab_context.hpp"
#include "solver/hidden.hpp"

namespace solver::elab {
namespace {

// Pins of the two-terminal junctions: 1 = cathode, 2 = anode.
std::optional<std::pair<NodeId, NodeId>> anode_cathode(const Context& ctx, const Component& c) {
  const auto n = ctx.pins<2>(c, {"1", "2"});
  if (!n) return std::nullopt;
  // The nodes come back in the order the pins were asked for, so index 1 is pin 2, the anode. The
  // swap gives callers anode first, the order in which they fill the diode elements.
  return std::pair{(*n)[1], (*n)[0]};
}

// The series-resistance kind is tested first and returns, so the ref list has no say over it. For
// the rest the ref list wins over the value: a listed ref whose value is DiodeLeaky still gets
// 1e-14 and 1.0.
void diode(Context& ctx, const Component& c) {
  const auto ak = anode_cathode(ctx, c);
  if (!ak) return;
  const auto [a, k] = *ak;
  const ElabParams& p = ctx.params;
  const ValueKind model = value_kind(c.value);
  if (model == ValueKind::DiodeSeriesRs) {
    // Below 5 ohm the series resistance goes with a steeper junction.
    const auto [is, n] = p.diode_rs < 5.0 ? std::pair{4.1e-9, 1.93} : std::pair{2.5e-9, 1.75};
    // The draw lies in [-1, 1), so a spread of 0.2 gives a factor from 0.8 to just under 1.2. It
    // scales only the saturation current, and a spread below 1 keeps that positive.
    const double spread = symmetric_draw(p.seed, c.ref) * p.diode_rs_spread + 1.0;
    ctx.add(el::DiodeRs{a, k, spread * is, n, p.diode_rs});
    return;
  }
  std::pair<double, double> is_n{2.5e-9, 1.75};
  if (contains(plain_diode_refs(), c.ref))
    is_n = {1e-14, 1.0};
  else if (model == ValueKind::DiodeLeaky)
    is_n = {2e-6, 1.3};
  else if (model == ValueKind::DiodeRectifier)
    is_n = {1e-9, 1.9};
  ctx.add(el::Diode{a, k, is_n.first, is_n.second, std::nullopt});
}

void led(Context& ctx, const Component& c) {
  const auto ak = anode_cathode(ctx, c);
  if (!ak) return;
  const ValueKind model = value_kind(c.value);
  // By the diode law a smaller saturation current needs more voltage for the same current. With n
  // = 2 and 25.85 mV, 1.2e-27 adds about 0.82 V to the default 1e-20, and 2.7e-16 takes off about
  // 0.53 V.
  const double is = model == ValueKind::LedLowVf ? 2.7e-16 : model == ValueKind::LedHighVf ? 1.2e-27 : 1e-20;
  ctx.add(el::Diode{ak->first, ak->second, is, 2.0, std::nullopt});
}

void zener(Context& ctx, const Component& c) {
  const auto ak = anode_cathode(ctx, c);
  if (!ak) return;
  const double vz = value_kind(c.value) == ValueKind::Zener11V ? 11.221 : 15.7;
  ctx.add(el::Diode{ak->first, ak->second, 1e-9, 1.7, vz});
}

// The order here is bf, is, nf, while el::Bjt is filled as is, nf, bf. Keep the two apart when
// editing the table, as all are doubles and a swap would still compile.
struct BjtSet {
  bool npn;
  double bf, is, nf;
};

// Parameter sets B1..B7 (index 0 unused).
constexpr BjtSet kBjtSets[] = {
    {true, 0.0, 0.0, 0.0},        {false, 290.0, 1.25e-12, 1.25}, {false, 100.0, 1e-14, 1.0},
    {true, 60.0, 1e-14, 1.0},     {true, 100.0, 1e-14, 1.0},      {true, 300.0, 1e-14, 1.0},
    {true, 162.0, 1.1e-11, 1.33}, {true, 315.0, 8e-13, 1.18},
};

void bjt(Context& ctx, const Component& c) {
  const auto n = ctx.pins<3>(c, {"1", "2", "3"});
  if (!n) return;
  const auto [collector, base_node, emitter] = *n;
  const int set = bjt_set(c.part);
  assert(set >= 1 && set <= 7 && "bjt: part has no parameter set");
  const BjtSet& s = kBjtSets[set];
  const ElabParams& p = ctx.params;
  el::Bjt q{collector, base_node, emitter,     s.is, s.nf, s.bf, 5.0, s.npn, p.noise_on ? kTwoQ : 0.0,
            0.0,       0.0,       std::nullopt};
  // The partition replaces the NaN pair by the DC operating point.
  if (contains(p.frozen_parts, c.ref)) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    q.lin = std::pair{nan, nan};
  }
  ctx.add(q);
  if (!p.noise_on) return;
  // 1/f noise between base and emitter.
  if (const auto amp2 = flicker_amp2(p, c.ref))
    ctx.add(el::Noise1f{base_node, emitter, *amp2, 0.0, 0.0, {}, 0.0});
}

// Both kinds share pins and noise setting and differ in their parameters. The second kind's
// 0.038778 is 1.5 * 0.025852, so it equals the first kind's product at jfet_n = 1.5.
void jfet(Context& ctx, const Component& c, bool second_kind) {
  const auto n = ctx.pins<3>(c, {"1", "2", "3"});
  if (!n) return;
  const auto [d, g, s] = *n;
  const ElabParams& p = ctx.params;
  const double nb = p.noise_on ? kFourKT : 0.0;
  if (second_kind)
    ctx.add(el::Njfet{d, g, s, p.jfet2_beta, p.jfet2_vp, p.jfet2_lambda, 0.038778, nb, 0.0});
  else
    ctx.add(el::Njfet{d, g, s, p.jfet_beta, p.jfet_vp, p.jfet_lambda, p.jfet_n * 0.025852, nb, 0.0});
}

// Six channels: gate pin i, drain pin 15 - i, one common source on pin 7.
void pmos_array(Context& ctx, const Component& c) {
  const auto s = ctx.pin(c, "7");
  if (!s) return;
  // Channel 1 has its gate on pin 1 and drain on pin 14, channel 6 on pins 6 and 9. A channel
  // lacking either net is skipped alone, but without the common source none is added.
  for (int i = 1; i <= 6; ++i) {
    const auto g = ctx.pin(c, std::to_string(i));
    const auto d = ctx.pin(c, std::to_string(15 - i));
    if (g && d) ctx.add(el::Pmos{*d, *g, *s, 4.2e-4, -1.0, 0.01});
  }
}

}  // namespace

// A part with an unconnected pin adds nothing and still counts as success.
base::Status emit_device(Context& ctx, PartKind kind, const Component& c) {
  switch (kind) {
    case PartKind::Diode:
      diode(ctx, c);
      break;
    case PartKind::Led:
      led(ctx, c);
      break;
    case PartKind::Zener:
      zener(ctx, c);
      break;
    case PartKind::Bjt:
      bjt(ctx, c);
      break;
    case PartKind::Jfet:
      jfet(ctx, c, false);
      break;
    case PartKind::Jfet2:
      jfet(ctx, c, true);
      break;
    case PartKind::PmosArray:
      pmos_array(ctx, c);
      break;
    default:
      assert(false && "emit_device: not a device part kind");
  }
  return {};
}

}  // namespace solver::elab
