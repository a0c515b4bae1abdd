/*
 * Turns a list of circuit elements and capacitors into the text of an ngspice deck. spice_deck
 * writes the title, options and helper functions, then passes the elements to DeckWriter, which
 * picks a write overload by element type, and closes with the capacitors, the analysis text and
 * .end. Devices with a SPICE counterpart use its card, the others become behavioural current
 * sources. The element's index is part of its card and model names, which keeps them unique.
 */
#include "solver/spice_export.hpp"

#include <cmath>

#include "base/format.hpp"

namespace solver {
namespace {

// Round-trip exponent form, which ngspice reads without unit letters.
std::string num(double v) { return base::fmt_exp(v, -1); }

std::string node(NodeId k) { return std::to_string(k); }
// Ground is written as the constant 0 inside expressions; node 3 becomes V(3).
std::string volt(NodeId k) { return k == 0 ? std::string("0") : "V(" + std::to_string(k) + ")"; }

// Helpers of the behavioural sources: softplus with the assembly's cut at 30,
// and the square law of the MOS and JFET models in both forms.
constexpr std::string_view kFunctions =
    ".func zsp(z) {z > 30 ? z : ln(1 + exp(z))}\n"
    ".func sqlaw(vds, vov, k, lam) {vds < vov ? k*(vov*vds - vds*vds/2)*(1 + lam*vds)"
    " : 0.5*k*vov*vov*(1 + lam*vds)}\n"
    ".func symlaw(vds, vov, vovd, k, lam) {0.5*k*(vov*vov - vovd*vovd)*(1 + lam*vds)}\n";

constexpr double kMosWidth = 0.064625;  // 2.5·Vt, the Pmos overdrive smoothing

// Holds references to the output string and the options, so both must outlive the writer.
class DeckWriter {
 public:
  DeckWriter(std::string& out, const SpiceExportOptions& options) : out_(out), options_(options) {}

  void element(std::size_t e, const Element& element) {
    std::visit([&](const auto& el) { write(e, el); }, static_cast<const ElementVariant&>(element));
  }

 private:
  void line(std::string_view text) {
    out_ += text;
    out_ += '\n';
  }

  void write(std::size_t e, const el::R& r) {
    // The element stores a conductance: 0.01 becomes 100 ohms. Zero would divide by zero, and a
    // resistor with both ends on one node carries nothing.
    if (r.g == 0.0 || r.a == r.b) return;
    line(base::format("R{} {} {} {}", e, node(r.a), node(r.b), num(1.0 / r.g)));
  }

  void write(std::size_t e, const el::Diode& d) {
    line(base::format(".model DM{} D(IS={} N={})", e, num(d.is_), num(d.n)));
    line(base::format("D{} {} {} DM{}", e, node(d.a), node(d.k), e));
    if (d.vz) {
      // breakdown: the same junction reversed, offset by vz
      line(base::format("D{}z {} z{} DM{}", e, node(d.k), e, e));
      // Holds the inner node vz above the anode, so the reversed diode conducts once the cathode
      // exceeds the anode by vz plus a forward drop.
      line(base::format("V{}z z{} {} DC {}", e, e, node(d.a), num(*d.vz)));
    }
  }

  void write(std::size_t e, const el::DiodeRs& d) {
    line(base::format(".model DM{} D(IS={} N={} RS={})", e, num(d.is_), num(d.n), num(d.rs)));
    line(base::format("D{} {} {} DM{}", e, node(d.a), node(d.k), e));
  }

  void write(std::size_t e, const el::Bjt& q) {
    if (q.lin && std::isfinite(q.lin->first) && std::isfinite(q.lin->second))
      line(base::format("* Q{}: frozen operating point not exported, written unfrozen", e));
    line(base::format(".model QM{} {}(IS={} BF={} BR={} NF={} NR={})", e, q.npn ? "NPN" : "PNP",
                      num(q.is_), num(q.bf), num(q.br), num(q.nf), num(q.nf)));
    line(base::format("Q{} {} {} {} QM{}", e, node(q.c), node(q.b), node(q.e), e));
  }

  // The channel works both ways, so the overdrive is taken from the higher terminal. With hi 5,
  // gate 2 and vt -1 it is 2 V; 2 / 0.064625 is above 30, so zsp returns its argument unchanged.
  void write(std::size_t e, const el::Pmos& m) {
    const std::string hi = base::format("max({}, {})", volt(m.d), volt(m.s));
    const std::string lo = base::format("min({}, {})", volt(m.d), volt(m.s));
    const std::string w = num(kMosWidth);
    const std::string vov = base::format("{}*zsp(({} - {} + {})/{})", w, hi, volt(m.g), num(m.vt), w);
    std::string current;
    // The symmetric form adds the overdrive at the lower terminal. For overdrives 2 and 1 with
    // lambda 0 it gives 0.5*k*(4 - 1) = 1.5k, the same as sqlaw at vds = 1.
    if (options_.pmos_symmetric) {
      const std::string vovd =
          base::format("{}*zsp(({} - {} + {})/{})", w, lo, volt(m.g), num(m.vt), w);
      current = base::format("symlaw({} - {}, {}, {}, {}, {})", hi, lo, vov, vovd, num(m.kp),
                             num(m.lambda));
    } else {
      current = base::format("sqlaw({} - {}, {}, {}, {})", hi, lo, vov, num(m.kp), num(m.lambda));
    }
    // the higher of d and s is the source; the current leaves it
    line(base::format("B{} {} {} I = ({} > {} ? 1 : -1)*{}", e, node(m.d), node(m.s), volt(m.d),
                      volt(m.s), current));
  }

  void write(std::size_t e, const el::Njfet& j) {
    const std::string hi = base::format("max({}, {})", volt(j.d), volt(j.s));
    const std::string lo = base::format("min({}, {})", volt(j.d), volt(j.s));
    // The floor keeps the smoothing width from dividing by zero; fmax also picks it when ns is
    // NaN.
    const std::string w = num(std::fmax(j.ns, 0.001));
    const std::string vov =
        base::format("{}*zsp(({} - {} - {})/{})", w, volt(j.g), lo, num(j.vp), w);
    // sqlaw has a factor 0.5, so doubling beta makes the saturation current beta*vov*vov: 4 mA for
    // beta 1e-3 and 2 V at lambda 0.
    const std::string k = num(2.0 * j.beta);
    std::string current;
    if (options_.jfet_symmetric) {
      const std::string vovd =
          base::format("{}*zsp(({} - {} - {})/{})", w, volt(j.g), hi, num(j.vp), w);
      current = base::format("symlaw({} - {}, {}, {}, {}, {})", hi, lo, vov, vovd, k, num(j.lambda));
    } else {
      current = base::format("sqlaw({} - {}, {}, {}, {})", hi, lo, vov, k, num(j.lambda));
    }
    if (j.nb > 0.0 && j.xn != 0.0)
      line(base::format("* B{}: channel-noise draw not exported", e));
    // the lower of d and s is the source; the current leaves the other one
    line(base::format("B{} {} {} I = ({} < {} ? -1 : 1)*{}", e, node(j.d), node(j.s), volt(j.d),
                      volt(j.s), current));
  }

  // The output node is pulled through gout towards vmax*tanh(gain*(p - m)/vmax). With vmax 12,
  // gain 1000 and 1 mV at the input the target is about 0.998 V, and it never passes 12 V. A
  // grounded output needs no source.
  void write(std::size_t e, const el::OpAmp& a) {
    if (a.o == 0) return;
    line(base::format("B{} {} 0 I = {}*({} - {}*tanh({}*({} - {})/{}))", e, node(a.o), num(a.gout),
                      volt(a.o), num(a.vmax), num(a.gain), volt(a.p), volt(a.m), num(a.vmax)));
  }

  void write(std::size_t e, const el::OpAmp2& a) {
    // An infinite limit drops its clamp from the expression, so no infinity reaches the deck.
    const bool limited_output = std::isfinite(a.vmax);
    if (a.x != 0) {
      // input transconductance into x, current-limited at ilim
      std::string input = base::format("{}*({} - {} + {})", num(a.gm), volt(a.p), volt(a.m),
                                       num(a.voff + a.xn));
      if (std::isfinite(a.ilim))
        input = base::format("min(max({}, {}), {})", input, num(-a.ilim), num(a.ilim));
      std::string clamp = "0";
      if (limited_output) {
        // Beyond 1 + vmax a conductance gm pulls x back: with vmax 12 and x at 13.5 V it draws
        // 0.5*gm.
        const std::string edge = num(1.0 + a.vmax);
        clamp = base::format("(abs({}) > {} ? {}*({} - {}*sgn({})) : 0)", volt(a.x), edge, num(a.gm),
                             volt(a.x), edge, volt(a.x));
      }
      line(base::format("B{}x {} 0 I = -{} + {}", e, node(a.x), input, clamp));
    }
    if (a.o != 0) {
      std::string vc = volt(a.x);
      if (limited_output)
        vc = base::format("min(max({}, {}), {})", volt(a.x), num(-a.vmax), num(a.vmax));
      const std::string y = base::format("({} - {})", volt(a.o), vc);
      std::string stage = y;
      // Weakens the output stage around zero error: the slope there is 1 - kdb, 0.1 for kdb 0.9,
      // and returns to 1 for errors well above vdb. A zero vdb would divide by zero.
      if (a.kdb != 0.0 && a.vdb != 0.0)
        stage = base::format("{} - {}*tanh({}/{})", y, num(a.vdb * a.kdb), y, num(a.vdb));
      line(base::format("B{}o {} 0 I = {} + {}*({})", e, node(a.o), num(a.inj), num(a.gout), stage));
    }
  }

  void write(std::size_t e, const el::Isrc& s) {
    const double i = options_.source_factor * s.i;
    // SPICE current flows from the first node through the source to the second, so b comes first
    // to push the current into a.
    if (i != 0.0) line(base::format("I{} {} {} DC {}", e, node(s.b), node(s.a), num(i)));
  }

  void write(std::size_t e, const el::Noise& s) { draw(e, s.a, s.b, s.x); }
  void write(std::size_t e, const el::Noise1f& s) { draw(e, s.a, s.b, s.x); }
  // Noise is exported as the constant current of its latest draw, not as a random source.
  void draw(std::size_t e, NodeId a, NodeId b, double x) {
    if (x != 0.0) line(base::format("I{} {} {} DC {}", e, node(b), node(a), num(x)));
  }

  // Two controlled sources with opposite gains, so the power taken at one port is delivered at the
  // other.
  void write(std::size_t e, const el::Gyr& g) {
    line(base::format("G{}a {} {} {} {} {}", e, node(g.a), node(g.b), node(g.c), node(g.d), num(g.g)));
    line(base::format("G{}c {} {} {} {} {}", e, node(g.c), node(g.d), node(g.a), node(g.b), num(-g.g)));
  }

  // Exports the capacitor as one discretised time step: the charge change since q_prev times k,
  // minus the previous current. With c0 1e-6, q_sat 1e-5 and 10 V the charge is 1e-5*tanh(1),
  // about 7.6e-6, instead of 1e-5.
  void write(std::size_t e, const el::NlCap& c) {
    const std::string vc = base::format("({} - {})", volt(c.a), volt(c.b));
    const std::string q =
        c.q_sat <= 0.0
            ? base::format("{}*{}", num(c.c0), vc)
            : base::format("{}*tanh({}*{}/{})", num(c.q_sat), num(c.c0), vc, num(c.q_sat));
    line(base::format("B{} {} {} I = {}*({} - {}) - {}", e, node(c.a), node(c.b), num(c.k), q,
                      num(c.q_prev), num(c.i_prev)));
  }

  std::string& out_;
  const SpiceExportOptions& options_;
};

}  // namespace

std::string spice_deck(std::span<const Element> elements, std::span<const CapEntry> capacitors,
                       std::size_t node_count, const SpiceExportOptions& options) {
  // SPICE takes the first line as the title, so it must come before any card.
  std::string out = options.title;
  out += '\n';
  // Equal TEMP and TNOM keep ngspice from rescaling the model parameters with temperature.
  out += base::format(".options TEMP={} TNOM={}\n", kSpiceTemperatureCelsius, kSpiceTemperatureCelsius);
  out += kFunctions;
  // A gigaohm from each node to ground gives floating nodes a DC path; node 0 is ground and is
  // left out.
  if (options.gmin) {
    for (std::size_t k = 1; k < node_count; ++k) out += base::format("RG{} {} 0 1e9\n", k, k);
  }
  DeckWriter writer(out, options);
  for (std::size_t e = 0; e < elements.size(); ++e) writer.element(e, elements[e]);
  for (std::size_t i = 0; i < capacitors.size(); ++i) {
    const CapEntry& c = capacitors[i];
    out += base::format("C{} {} {} {}\n", i, node(c.a), node(c.b), num(c.c));
  }
  out += options.analysis;
  // An analysis text without a final newline would otherwise run into .end.
  if (!options.analysis.empty() && options.analysis.back() != '\n') out += '\n';
  out += ".end\n";
  return out;
}

}  // namespace solver
