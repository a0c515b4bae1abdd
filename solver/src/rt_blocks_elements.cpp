// Element-kind knowledge of the block engine.
#include "rt_blocks_elements.hpp"

#include <algorithm>
#include <cmath>

namespace solver::rt_detail {
namespace {

// Answers per-kind questions about circuit elements for the block build and step by switching on
// the element's kind. One group gives an element's nodes and the matrix positions it can stamp; a
// second sorts kinds into linear, junction and source; a third compares two voltage vectors to
// decide whether a predicted step or a held Jacobian is still good enough. The functions keep no
// state, and those that change something write only to the elements or vector passed in. Node 0 is
// ground throughout. A new element kind has to be added to each of these switches, or it falls
// into their default answers.
NodeList nodes_of(std::initializer_list<std::uint64_t> list) noexcept {
  NodeList out;
  for (const std::uint64_t n : list) out.v[out.size++] = n;
  return out;
}

// Voltage of node k in a vector of unknowns (ground reads 0).
double at(std::span<const double> x, std::uint64_t k) noexcept { return k == 0 ? 0.0 : x[k - 1]; }

// A Bjt whose lin is present but still NaN has not been frozen yet, so it does not count as linear
// until both voltages are finite.
bool frozen_point_finite(const el::Bjt& q) noexcept {
  return q.lin && std::isfinite(q.lin->first) && std::isfinite(q.lin->second);
}

// The limits must lie so far out that the clamps do not act, and the kdb term must be absent. A
// NaN limit fails its comparison and makes the element nonlinear.
bool opamp2_linear(const el::OpAmp2& o) noexcept {
  return o.ilim >= 1.0 && o.vmax >= 1e5 && o.kdb == 0.0;
}

// Region of an OpAmp2 internal node for the step acceptance: 0 inside the
// output limit, ±2 within 1 V beyond it, ±3 further out (NaN: 0).
int internal_region(double vx, double vmax) noexcept {
  // Without this test a NaN would fail both comparisons below and land in region 3.
  if (std::isnan(vx)) return 0;
  const double mag = std::abs(vx);
  // With vmax = 10, 9.5 gives 0, 10.5 gives 2 and -12 gives -3. The sign keeps the two limits
  // apart.
  const int r = mag < vmax ? 0 : (mag < vmax + 1.0 ? 2 : 3);
  return vx < 0.0 ? -r : r;
}

// Anode and cathode of a Diode or DiodeRs.
std::pair<std::uint64_t, std::uint64_t> diode_nodes(const Element& e) noexcept {
  // Any kind other than Diode must be a DiodeRs, because the second access is unconditional.
  if (const auto* d = e.get_if<el::Diode>()) return {d->a, d->k};
  const auto& d = e.as<el::DiodeRs>();
  return {d.a, d.k};
}

}  // namespace

// Gates and op-amp inputs are left out because they only control a current. Ground and repeated
// nodes stay in the list, so callers must cope with both.
NodeList current_nodes(const Element& e) noexcept {
  switch (e.kind()) {
    case ElementKind::R: { const auto& v = e.as<el::R>(); return nodes_of({v.a, v.b}); }
    case ElementKind::Diode: { const auto& v = e.as<el::Diode>(); return nodes_of({v.a, v.k}); }
    case ElementKind::Bjt: { const auto& v = e.as<el::Bjt>(); return nodes_of({v.c, v.b, v.e}); }
    case ElementKind::Pmos: { const auto& v = e.as<el::Pmos>(); return nodes_of({v.d, v.s}); }
    case ElementKind::DiodeRs: { const auto& v = e.as<el::DiodeRs>(); return nodes_of({v.a, v.k}); }
    case ElementKind::Njfet: { const auto& v = e.as<el::Njfet>(); return nodes_of({v.d, v.s}); }
    case ElementKind::OpAmp: return nodes_of({e.as<el::OpAmp>().o});
    case ElementKind::OpAmp2: { const auto& v = e.as<el::OpAmp2>(); return nodes_of({v.x, v.o}); }
    case ElementKind::Isrc: { const auto& v = e.as<el::Isrc>(); return nodes_of({v.a, v.b}); }
    case ElementKind::Noise: { const auto& v = e.as<el::Noise>(); return nodes_of({v.a, v.b}); }
    case ElementKind::Noise1f: { const auto& v = e.as<el::Noise1f>(); return nodes_of({v.a, v.b}); }
    case ElementKind::Gyr: { const auto& v = e.as<el::Gyr>(); return nodes_of({v.a, v.b, v.c, v.d}); }
    case ElementKind::NlCap: { const auto& v = e.as<el::NlCap>(); return nodes_of({v.a, v.b}); }
  }
  return {};
}

NodeList all_nodes(const Element& e) noexcept {
  switch (e.kind()) {
    case ElementKind::Pmos: { const auto& v = e.as<el::Pmos>(); return nodes_of({v.d, v.g, v.s}); }
    case ElementKind::Njfet: { const auto& v = e.as<el::Njfet>(); return nodes_of({v.d, v.g, v.s}); }
    case ElementKind::OpAmp: { const auto& v = e.as<el::OpAmp>(); return nodes_of({v.p, v.m, v.o}); }
    case ElementKind::OpAmp2: {
      const auto& v = e.as<el::OpAmp2>();
      return nodes_of({v.p, v.m, v.x, v.o});
    }
    // For the remaining kinds every node field also carries current, so the two lists are the
    // same.
    default: return current_nodes(e);
  }
}

// The order of the nodes counts: an R from 1 to 2 and an R from 2 to 1 compare as different.
bool same_kind_and_nodes(const Element& a, const Element& b) noexcept {
  if (a.kind() != b.kind()) return false;
  // Both lists are temporaries that live until this full expression ends, so the spans into them
  // stay valid during the comparison.
  return std::ranges::equal(all_nodes(a).span(), all_nodes(b).span());
}

// The map needs an entry for every node the element uses, ground included, and map[0] must be 0
// for ground to stay ground. There is no bounds check. Each field is mapped once, so a map that
// swaps 1 and 2 works.
void renumber_nodes(Element& e, std::span<const std::uint64_t> map) noexcept {
  auto re = [&](NodeId& n) { n = map[n]; };
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, el::R> || std::is_same_v<T, el::Isrc> ||
                      std::is_same_v<T, el::Noise> || std::is_same_v<T, el::Noise1f> ||
                      std::is_same_v<T, el::NlCap>) {
          re(v.a), re(v.b);
        } else if constexpr (std::is_same_v<T, el::Diode> || std::is_same_v<T, el::DiodeRs>) {
          re(v.a), re(v.k);
        } else if constexpr (std::is_same_v<T, el::Bjt>) {
          re(v.c), re(v.b), re(v.e);
        } else if constexpr (std::is_same_v<T, el::Pmos> || std::is_same_v<T, el::Njfet>) {
          re(v.d), re(v.g), re(v.s);
        } else if constexpr (std::is_same_v<T, el::OpAmp>) {
          re(v.p), re(v.m), re(v.o);
        } else if constexpr (std::is_same_v<T, el::OpAmp2>) {
          re(v.p), re(v.m), re(v.x), re(v.o);
        } else if constexpr (std::is_same_v<T, el::Gyr>) {
          re(v.a), re(v.b), re(v.c), re(v.d);
        }
      },
      static_cast<ElementVariant&>(e));
}

// Appends without clearing, so one vector can gather the positions of many elements. Repeated
// pairs are kept, and analysis_matrix skips those on ground.
void structural_positions(const Element& e, std::vector<std::pair<std::uint64_t, std::uint64_t>>& out) {
  // Every row is paired with every column: rows {1, 2} and columns {1, 2} give (1,1), (1,2), (2,1)
  // and (2,2).
  auto square = [&](std::initializer_list<std::uint64_t> rows, std::initializer_list<std::uint64_t> cols) {
    for (const std::uint64_t r : rows)
      for (const std::uint64_t c : cols) out.emplace_back(r, c);
  };
  switch (e.kind()) {
    case ElementKind::R: { const auto& v = e.as<el::R>(); square({v.a, v.b}, {v.a, v.b}); break; }
    case ElementKind::Diode: { const auto& v = e.as<el::Diode>(); square({v.a, v.k}, {v.a, v.k}); break; }
    case ElementKind::DiodeRs: { const auto& v = e.as<el::DiodeRs>(); square({v.a, v.k}, {v.a, v.k}); break; }
    case ElementKind::NlCap: { const auto& v = e.as<el::NlCap>(); square({v.a, v.b}, {v.a, v.b}); break; }
    case ElementKind::Bjt: {
      const auto& v = e.as<el::Bjt>();
      square({v.c, v.b, v.e}, {v.c, v.b, v.e});
      break;
    }
    // The gate has a column but no row: its voltage steers the channel current, yet no current
    // enters there.
    case ElementKind::Pmos: { const auto& v = e.as<el::Pmos>(); square({v.d, v.s}, {v.d, v.g, v.s}); break; }
    case ElementKind::Njfet: { const auto& v = e.as<el::Njfet>(); square({v.d, v.s}, {v.d, v.g, v.s}); break; }
    case ElementKind::OpAmp: { const auto& v = e.as<el::OpAmp>(); square({v.o}, {v.o, v.p, v.m}); break; }
    case ElementKind::OpAmp2: {
      const auto& v = e.as<el::OpAmp2>();
      // The inputs act on the internal node x only; the output row sees them through x, so it has
      // no p or m column.
      square({v.x}, {v.p, v.m, v.x});
      square({v.o}, {v.o, v.x});
      break;
    }
    case ElementKind::Gyr: {
      const auto& v = e.as<el::Gyr>();
      // Each port's current depends on the other port's voltage, so a Gyr adds nothing on the
      // diagonal unless its ports share a node.
      square({v.a, v.b}, {v.c, v.d});
      square({v.c, v.d}, {v.a, v.b});
      break;
    }
    case ElementKind::Isrc:
    case ElementKind::Noise:
    case ElementKind::Noise1f: break;
  }
}

// Unlisted kinds count as nonlinear, which keeps a block on the iterative path when in doubt. One
// such element is enough to make block_build treat the whole block as nonlinear.
bool is_linear_element(const Element& e) noexcept {
  switch (e.kind()) {
    case ElementKind::R:
    case ElementKind::Isrc:
    case ElementKind::Noise:
    case ElementKind::Noise1f:
    case ElementKind::Gyr: return true;
    case ElementKind::Bjt: return frozen_point_finite(e.as<el::Bjt>());
    case ElementKind::OpAmp2: return opamp2_linear(e.as<el::OpAmp2>());
    default: return false;
  }
}

bool passes_switch_test(const Element& e) noexcept {
  if (const auto* o = e.get_if<el::OpAmp2>()) return o->kdb == 0.0;
  return is_linear_element(e);
}

// Not the opposite of is_linear_element: a frozen Bjt or an OpAmp2 with distant limits satisfies
// both.
bool is_junction(const Element& e) noexcept {
  switch (e.kind()) {
    case ElementKind::Diode:
    case ElementKind::Bjt:
    case ElementKind::Pmos:
    case ElementKind::DiodeRs:
    case ElementKind::Njfet:
    case ElementKind::OpAmp:
    case ElementKind::OpAmp2:
    case ElementKind::NlCap: return true;
    default: return false;
  }
}

bool is_opamp2(const Element& e) noexcept { return e.kind() == ElementKind::OpAmp2; }

// Must name the same kinds as source_term, which returns an empty term for all others. Noise1f is
// in neither.
bool is_source(const Element& e) noexcept {
  return e.kind() == ElementKind::Isrc || e.kind() == ElementKind::Noise;
}

// The third value is a conductance, not a resistance; block_build passes C / (theta · dt) here.
Element make_resistor(std::uint64_t a, std::uint64_t b, double g) { return Element{el::R{a, b, g}}; }
Element make_isrc(std::uint64_t a, std::uint64_t b, double i) { return Element{el::Isrc{a, b, i}}; }

// The pointer refers into the element itself, so it dies when a vector holding the element
// reallocates.
double* resistor_conductance(Element& e) noexcept {
  el::R* r = e.get_if<el::R>();
  return r ? &r->g : nullptr;
}

double* isrc_current(Element& e) noexcept {
  el::Isrc* s = e.get_if<el::Isrc>();
  return s ? &s->i : nullptr;
}

SourceTerm source_term(const Element& e) noexcept {
  if (const auto* s = e.get_if<el::Isrc>()) return {s->a, s->b, s->i};
  if (const auto* s = e.get_if<el::Noise>()) return {s->a, s->b, s->x};
  return {};
}

// Unlike the vectors read through at(), x_dc has a ground entry at index 0.
void freeze_transistors(std::span<Element> elements, std::span<const double> x_dc) noexcept {
  for (Element& e : elements) {
    el::Bjt* q = e.get_if<el::Bjt>();
    // A finite operating point is left alone, so a second call does not move transistors that are
    // already frozen.
    if (!q || !q->lin || std::isfinite(q->lin->first)) continue;
    const double p = q->npn ? 1.0 : -1.0;
    // The polarity factor stores forward bias as positive for both types: a pnp with base 4.4 and
    // emitter 5.0 gets (4.4 - 5.0) · -1 = 0.6.
    q->lin = std::pair{(x_dc[q->b] - x_dc[q->e]) * p, (x_dc[q->b] - x_dc[q->c]) * p};
  }
}

bool junction_passes(const Element& e, std::span<const double> x, std::span<const double> x_pred,
                     double max_junction_step) noexcept {
  // change of a node-voltage difference from predicted to new
  auto delta = [&](std::uint64_t a, std::uint64_t b) {
    // Working on differences means that a shift common to both nodes does not count as a change.
    return (at(x, a) - at(x, b)) - (at(x_pred, a) - at(x_pred, b));
  };
  switch (e.kind()) {
    case ElementKind::Diode:
    case ElementKind::DiodeRs: {
      const auto [a, k] = diode_nodes(e);
      // A diode that is off at both points passes however far it moved: from -3 V to -5 V is
      // accepted, while 0.60 V to 0.62 V fails with a limit of 0.01.
      return std::abs(delta(a, k)) < max_junction_step ||
             (at(x, a) - at(x, k) < 0.05 && at(x_pred, a) - at(x_pred, k) < 0.05);
    }
    case ElementKind::Bjt: {
      const auto& q = e.as<el::Bjt>();
      // A frozen transistor is linear, so no change of voltage can spoil the prediction.
      return q.lin.has_value() || std::abs(delta(q.b, q.e)) < 0.003;
    }
    case ElementKind::Pmos: {
      const auto& m = e.as<el::Pmos>();
      return std::abs(delta(m.g, m.s)) < 0.03 && std::abs(delta(m.d, m.s)) < 0.03;
    }
    case ElementKind::Njfet: {
      const auto& j = e.as<el::Njfet>();
      return std::abs(delta(j.g, j.s)) < 0.03 && std::abs(delta(j.d, j.s)) < 0.03;
    }
    case ElementKind::OpAmp: {
      const auto& o = e.as<el::OpAmp>();
      // Both tests are relative to vmax. With gain 1e5 and vmax 10, an input change of 5 µV counts
      // as 0.05 and passes, while 20 µV counts as 0.2 and fails.
      return std::abs(o.gain * (at(x, o.p) - at(x, o.m)) / o.vmax) < 1.5 &&
             std::abs(o.gain * delta(o.p, o.m) / o.vmax) < 0.1;
    }
    case ElementKind::OpAmp2: {
      const auto& o = e.as<el::OpAmp2>();
      const double u_new = o.gm * ((at(x, o.p) - at(x, o.m)) + o.voff);
      const double u_pred = o.gm * ((at(x_pred, o.p) - at(x_pred, o.m)) + o.voff);
      const bool both_inside = std::abs(u_new) < o.ilim && std::abs(u_pred) < o.ilim;
      const bool both_clamped_same_side =
          std::abs(u_new) >= o.ilim && std::abs(u_pred) >= o.ilim && (u_new > 0.0) == (u_pred > 0.0);
      // The input stage must stay in its linear range or stay clamped on the same side. A NaN
      // drive satisfies neither condition and is rejected.
      if (!both_inside && !both_clamped_same_side) return false;
      if (internal_region(at(x, o.x), o.vmax) != internal_region(at(x_pred, o.x), o.vmax))
        return false;
      return o.kdb == 0.0 || std::abs(delta(o.o, o.x)) < 5.0 * o.vdb;
    }
    default: return false;  // NlCap never passes
  }
}

bool reuse_passes(const Element& e, std::span<const double> x, std::span<const double> point,
                  double tolerance) noexcept {
  const auto now = [&](std::uint64_t a, std::uint64_t b) { return at(x, a) - at(x, b); };
  const auto then = [&](std::uint64_t a, std::uint64_t b) { return at(point, a) - at(point, b); };
  // The comparison is strict, so a tolerance of 0 rejects even identical voltages.
  const auto unchanged = [&](std::uint64_t a, std::uint64_t b) {
    return std::abs(now(a, b) - then(a, b)) < tolerance;
  };
  // The factor s turns a pnp junction round, so that below 0.3 means off for both polarities.
  const auto reversed = [&](double s, std::uint64_t a, std::uint64_t b) {
    return s * now(a, b) < 0.3 && s * then(a, b) < 0.3;
  };
  switch (e.kind()) {
    case ElementKind::Diode:
    case ElementKind::DiodeRs: {
      const auto [a, k] = diode_nodes(e);
      return unchanged(a, k) || (now(a, k) < 0.3 && then(a, k) < 0.3);
    }
    case ElementKind::Bjt: {
      const auto& q = e.as<el::Bjt>();
      const double s = q.npn ? 1.0 : -1.0;
      // Each junction is judged alone: one may be unchanged while the other is off at both points.
      return (unchanged(q.b, q.e) || reversed(s, q.b, q.e)) &&
             (unchanged(q.b, q.c) || reversed(s, q.b, q.c));
    }
    case ElementKind::Pmos: {
      const auto& m = e.as<el::Pmos>();
      // The drain voltage may move 50 times further than the gate voltage: with a tolerance of
      // 0.001, 50 mV against 1 mV.
      return unchanged(m.g, m.s) && std::abs(now(m.d, m.s) - then(m.d, m.s)) < 50.0 * tolerance;
    }
    case ElementKind::Njfet: {
      const auto& j = e.as<el::Njfet>();
      return unchanged(j.g, j.s) && std::abs(now(j.d, j.s) - then(j.d, j.s)) < 50.0 * tolerance;
    }
    case ElementKind::OpAmp: return unchanged(e.as<el::OpAmp>().p, e.as<el::OpAmp>().m);
    case ElementKind::OpAmp2: return unchanged(e.as<el::OpAmp2>().p, e.as<el::OpAmp2>().m);
    // An NlCap ends here, so it never allows reuse.
    default: return false;
  }
}

// If the two kinds differ, nothing is copied. Other fields of the target stay as they are.
void copy_noise_draws(const Element& from, Element& to) noexcept {
  if (const auto* q = from.get_if<el::Bjt>()) {
    if (auto* t = to.get_if<el::Bjt>()) t->xc = q->xc, t->xb = q->xb;
  } else if (const auto* j = from.get_if<el::Njfet>()) {
    if (auto* t = to.get_if<el::Njfet>()) t->xn = j->xn;
  } else if (const auto* o = from.get_if<el::OpAmp2>()) {
    if (auto* t = to.get_if<el::OpAmp2>()) t->xn = o->xn;
  }
}

// The element must be an OpAmp2. The result is a snapshot, so xn goes stale once new noise is
// drawn.
SwitchParams switch_params(const Element& e) noexcept {
  const auto& o = e.as<el::OpAmp2>();
  return {o.p, o.m, o.x, o.gm, o.ilim, o.vmax, o.voff, o.xn};
}

}  // namespace solver::rt_detail
