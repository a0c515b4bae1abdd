/*
 * Turns circuit elements into readable text and wraps an element list into an MNA system. To print
 * an element, the code switches on its kind, takes the matching payload and hands the fields one
 * by one to a small writer that adds names, separators and number formatting. The kind names sit
 * in a table indexed by the enum value, so the enum, that table and the switch have to change
 * together.
 */
#include "solver/element.hpp"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/format.hpp"

namespace solver {

// Does not use assert, so the check also holds in builds with NDEBUG, where reading the wrong
// payload would otherwise go unnoticed.
void Element::assert_kind(bool ok) noexcept {
  if (!ok) {
    std::fputs("Element::as: wrong element kind\n", stderr);
    std::abort();
  }
}

// The names must stand in enum order. One name too many fails to compile, but one too few leaves a
// null pointer in the last slot. The returned pointer refers to static storage and must not be
// freed.
const char* element_kind_name(ElementKind kind) noexcept {
  static constexpr const char* kNames[kElementKindCount] = {
      "R", "Diode", "Bjt", "Pmos", "DiodeRs", "Njfet", "OpAmp", "OpAmp2", "Isrc", "Noise", "Noise1f", "Gyr", "NlCap"};
  const auto i = static_cast<std::size_t>(kind);
  assert(i < kElementKindCount && "element kind out of range");
  return kNames[i];
}

// Keeps a float recognisable as one: 3 is printed as "3.0", and magnitudes below 1e-4 or from 1e16
// up take the exponent form.
std::string fmt_element_float(double x) {
  if (std::isnan(x)) return "NaN";
  const double mag = std::fabs(x);
  // Has to come before the range test below, since infinity is also at least 1e16.
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // Zero is let past explicitly, because it is below 1e-4 but should read "0.0".
  if (mag != 0.0 && (mag < 1e-4 || mag >= 1e16)) return base::fmt_exp(x, -1);
  std::string s = base::fmt_shortest(x);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

namespace {

// Writes "Kind { name: value, ... }" one field at a time.
class FieldWriter {
 public:
  // Writes the opening at once and keeps a reference to the string, which must outlive the writer.
  // There is no closing in a destructor, so close() has to be called after the last field.
  FieldWriter(std::string& out, ElementKind kind) : out_(out) {
    out_ += element_kind_name(kind);
    out_ += " { ";
  }
  void close() { out_ += " }"; }
  FieldWriter(const FieldWriter&) = delete;
  FieldWriter& operator=(const FieldWriter&) = delete;

  FieldWriter& node(const char* name, NodeId v) {
    start(name);
    out_ += std::to_string(v);
    return *this;
  }
  FieldWriter& num(const char* name, double v) {
    start(name);
    out_ += fmt_element_float(v);
    return *this;
  }
  FieldWriter& flag(const char* name, bool v) {
    start(name);
    out_ += v ? "true" : "false";
    return *this;
  }
  // Keeps an absent value apart from zero: a Zener prints "vz: Some(15.7)", a plain diode "vz:
  // None".
  FieldWriter& opt(const char* name, const std::optional<double>& v) {
    start(name);
    if (v) {
      out_ += "Some(" + fmt_element_float(*v) + ")";
    } else {
      out_ += "None";
    }
    return *this;
  }
  // The inner parentheses mark the pair, so a transistor whose operating point is still the NaN
  // placeholder prints "lin: Some((NaN, NaN))".
  FieldWriter& opt_pair(const char* name, const std::optional<std::pair<double, double>>& v) {
    start(name);
    if (v) {
      out_ += "Some((" + fmt_element_float(v->first) + ", " + fmt_element_float(v->second) + "))";
    } else {
      out_ += "None";
    }
    return *this;
  }
  FieldWriter& array(const char* name, const std::array<double, 6>& v) {
    start(name);
    out_ += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out_ += ", ";
      out_ += fmt_element_float(v[i]);
    }
    out_ += ']';
    return *this;
  }

 private:
  void start(const char* name) {
    // The separator goes in front of each field but the first, so no trailing comma needs
    // removing.
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
  }
  std::string& out_;
  bool first_ = true;
};

}  // namespace

// Appends to out without clearing it, so several elements can share one string. A resistor of 1
// kohm from node 3 to ground adds "R { a: 3, b: 0, g: 0.001 }". The switch has no default, which
// lets the compiler warn about an unhandled kind; such a kind would print with no fields.
void fmt_element(std::string& out, const Element& e) {
  FieldWriter w(out, e.kind());
  switch (e.kind()) {
    case ElementKind::R: {
      const auto& r = e.as<el::R>();
      w.node("a", r.a).node("b", r.b).num("g", r.g);
      break;
    }
    case ElementKind::Diode: {
      const auto& d = e.as<el::Diode>();
      w.node("a", d.a).node("k", d.k).num("is_", d.is_).num("n", d.n).opt("vz", d.vz);
      break;
    }
    case ElementKind::Bjt: {
      const auto& q = e.as<el::Bjt>();
      w.node("c", q.c).node("b", q.b).node("e", q.e).num("is_", q.is_).num("nf", q.nf).num("bf", q.bf);
      w.num("br", q.br).flag("npn", q.npn).num("nq", q.nq).num("xc", q.xc).num("xb", q.xb).opt_pair("lin", q.lin);
      break;
    }
    case ElementKind::Pmos: {
      const auto& m = e.as<el::Pmos>();
      w.node("d", m.d).node("g", m.g).node("s", m.s).num("kp", m.kp).num("vt", m.vt).num("lambda", m.lambda);
      break;
    }
    case ElementKind::DiodeRs: {
      const auto& d = e.as<el::DiodeRs>();
      w.node("a", d.a).node("k", d.k).num("is_", d.is_).num("n", d.n).num("rs", d.rs);
      break;
    }
    case ElementKind::Njfet: {
      const auto& j = e.as<el::Njfet>();
      w.node("d", j.d).node("g", j.g).node("s", j.s).num("beta", j.beta).num("vp", j.vp);
      w.num("lambda", j.lambda).num("ns", j.ns).num("nb", j.nb).num("xn", j.xn);
      break;
    }
    case ElementKind::OpAmp: {
      const auto& o = e.as<el::OpAmp>();
      w.node("p", o.p).node("m", o.m).node("o", o.o).num("gain", o.gain).num("vmax", o.vmax).num("gout", o.gout);
      break;
    }
    case ElementKind::OpAmp2: {
      const auto& o = e.as<el::OpAmp2>();
      w.node("p", o.p).node("m", o.m).node("x", o.x).node("o", o.o).num("gm", o.gm).num("ilim", o.ilim);
      w.num("vmax", o.vmax).num("gout", o.gout).num("voff", o.voff).num("vdb", o.vdb).num("kdb", o.kdb);
      w.num("vn2", o.vn2).num("xn", o.xn).num("inj", o.inj);
      break;
    }
    case ElementKind::Isrc: {
      const auto& s = e.as<el::Isrc>();
      w.node("a", s.a).node("b", s.b).num("i", s.i);
      break;
    }
    case ElementKind::Noise: {
      const auto& s = e.as<el::Noise>();
      w.node("a", s.a).node("b", s.b).num("s2", s.s2).num("x", s.x);
      break;
    }
    case ElementKind::Noise1f: {
      const auto& s = e.as<el::Noise1f>();
      w.node("a", s.a).node("b", s.b).num("amp2", s.amp2).num("dt", s.dt).num("a0", s.a0);
      w.array("y", s.y).num("x", s.x);
      break;
    }
    case ElementKind::Gyr: {
      const auto& g = e.as<el::Gyr>();
      w.node("a", g.a).node("b", g.b).node("c", g.c).node("d", g.d).num("g", g.g);
      break;
    }
    case ElementKind::NlCap: {
      const auto& c = e.as<el::NlCap>();
      w.node("a", c.a).node("b", c.b).num("c0", c.c0).num("q_sat", c.q_sat).num("q_prev", c.q_prev);
      w.num("i_prev", c.i_prev).num("k", c.k);
      break;
    }
  }
  w.close();
}

std::string fmt_element(const Element& e) {
  std::string out;
  fmt_element(out, e);
  return out;
}

// Ground is not an unknown, so 5 nodes give n = 4. At least one node is required, or the unsigned
// subtraction would wrap.
MnaSystem MnaSystem::from_elements(std::vector<Element> elements, std::size_t node_count) {
  assert(node_count >= 1 && "node_count counts ground");
  MnaSystem s;
  s.elements = std::move(elements);
  s.n = node_count - 1;
  return s;
}

}  // namespace solver
