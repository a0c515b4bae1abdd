#include "solver/devices.hpp"

#include <cmath>

#include "base/num.hpp"

namespace solver::device {

void stamp_resistor(const el::R& r, StampView& s) noexcept {
  s.check_nodes(r.a, r.b);
  s.two_terminal(r.a, r.b, r.g * (s.v(r.a) - s.v(r.b)), r.g);
}

namespace {

// SPICE junction limiting: a step beyond 2·nVt above the critical voltage is
// taken logarithmically from the previous value.
double limit_junction(double vd, double prev, double nvt, double is) noexcept {
  const double vcrit = nvt * fast_ln(nvt / (SQRT2 * is));
  if (!(vd > vcrit && std::fabs(vd - prev) > 2.0 * nvt)) return vd;
  if (prev > 0.0) {
    const double arg = (vd - prev) / nvt + 1.0;
    return arg > 0.0 ? prev + nvt * fast_ln(arg) : vcrit;
  }
  return nvt * fast_ln(vd / nvt);
}

}  // namespace

bool stamp_diode(const el::Diode& d, StampView& s, LimitSlot mem, Bypass bypass) noexcept {
  s.check_nodes(d.a, d.k);
  const double nvt = VT * d.n;
  const double vd = s.v(d.a) - s.v(d.k);
  // limiting
  double l = vd;
  bool limited = false;
  if (mem != nullptr) {
    if (!std::isnan(*mem)) {
      l = limit_junction(vd, *mem, nvt, d.is_);
      limited = !(l == vd);
    }
    *mem = l;
  }
  const bool cacheable = bypass.entry != nullptr && l == vd;
  double i;
  double g;
  if (cacheable && std::fabs(vd - (*bypass.entry)[0]) <= bypass.tol) {
    // bypass: the stored evaluation, moved along its tangent
    const BypassEntry& c = *bypass.entry;
    g = c[4];
    i = c[3] + g * (vd - c[0]);
  } else {
    // i = is·(E(u) − 1), g = is·E′(u)/nVt; Zener: minus the same at w = (−l − vz)/nVt.
    // The breakdown term keeps its −1, so at zero bias a Zener passes +is·(1 − e^(−vz/nVt)):
    // that is the model.
    const KneeExp fwd = knee_exp(l / nvt);
    g = d.is_ * fwd.de / nvt;
    i = d.is_ * (fwd.e - 1.0);
    if (d.vz) {
      const KneeExp rev = knee_exp((-l - *d.vz) / nvt);
      g += d.is_ * rev.de / nvt;
      i -= d.is_ * (rev.e - 1.0);
    }
    if (cacheable) {
      BypassEntry& c = *bypass.entry;
      c[0] = l;
      c[3] = i;
      c[4] = g;
    }
  }
  s.two_terminal(d.a, d.k, i + g * (vd - l), g);
  return limited;
}

void stamp_diode_rs(const el::DiodeRs& d, StampView& s, const OmegaTable* table) noexcept {
  s.check_nodes(d.a, d.k);
  const double nvt = VT * d.n;
  // w + ln w = X, the diode current expressed through the series resistor
  const double x = (d.is_ * d.rs + s.v(d.a) - s.v(d.k)) / nvt + fast_ln(d.is_ * d.rs / nvt);
  const double w = table != nullptr ? omega_lookup(*table, x) : wright_omega(x);
  const double i = (nvt / d.rs) * w - d.is_;
  const double g = w / ((1.0 + w) * d.rs);
  s.two_terminal(d.a, d.k, i, g);
}

void stamp_scaled(StampView& s, NodeId c, NodeId b, NodeId e, NodeId r, double y_be, double y_bc,
                  double q) noexcept {
  s.check_nodes(c, b, e, r);
  if (r == 0) return;
  s.add_j(r, b, q * (y_be + y_bc));
  s.add_j(r, e, -q * y_be);
  s.add_j(r, c, -q * y_bc);
}

void stamp_bjt(const el::Bjt& t, StampView& s) noexcept {
  s.check_nodes(t.c, t.b, t.e);
  const double p = t.npn ? 1.0 : -1.0;
  const double vb = s.v(t.b);
  const double vbe = p * (vb - s.v(t.e));
  const double vbc = p * (vb - s.v(t.c));
  const double nvt = VT * t.nf;
  const bool frozen = t.lin && std::isfinite(t.lin->first) && std::isfinite(t.lin->second);
  const double ube = frozen ? t.lin->first : vbe;
  const double ubc = frozen ? t.lin->second : vbc;
  // Ebers–Moll transport: Ict = is·(E1 − E2), Ibe = is/bf·(E1 − 1), Ibc = is/br·(E2 − 1)
  const KneeExp e1 = knee_exp(ube / nvt);
  const KneeExp e2 = knee_exp(ubc / nvt);
  const double ict = t.is_ * (e1.e - e2.e);
  const double ibe = (t.is_ / t.bf) * (e1.e - 1.0);
  const double ibc = (t.is_ / t.br) * (e2.e - 1.0);
  double ic = ict - ibc;
  double ib = ibe + ibc;
  const double gm = t.is_ * e1.de / nvt;
  const double gpi = (t.is_ / t.bf) * e1.de / nvt;
  const double gmu = (t.is_ / t.br) * e2.de / nvt;
  const double go = -t.is_ * e2.de / nvt - gmu;
  if (frozen) {
    // tangent at the frozen point: an exactly linear element
    ic += gm * (vbe - ube) + go * (vbc - ubc);
    ib += gpi * (vbe - ube) + gmu * (vbc - ubc);
  }
  s.add_f(t.c, p * ic);
  s.add_f(t.b, p * ib);
  s.add_f(t.e, -(p * (ic + ib)));
  // p enters through the voltages and the currents: the Jacobian is polarity-free
  stamp_scaled(s, t.c, t.b, t.e, t.c, gm, go, 1.0);
  stamp_scaled(s, t.c, t.b, t.e, t.b, gpi, gmu, 1.0);
  stamp_scaled(s, t.c, t.b, t.e, t.e, gm + gpi, go + gmu, -1.0);
  if (t.nq > 0.0) {
    // shot noise √(nq·|I|) scaled by this sample's unit-density draws
    const double inc = t.xc * std::sqrt(t.nq * std::fabs(ict));
    const double inb = t.xb * std::sqrt(t.nq * std::fabs(ibe));
    s.add_f(t.c, inc);
    s.add_f(t.b, inb);
    s.add_f(t.e, -(inc + inb));
  }
}

namespace {

// Square-law channel with the overdrive vov = w·SP(z) of both ends.
struct Channel {
  double i;    // channel current from the high to the low end
  double gm;   // ∂i/∂(gate drive)
  double gds;  // ∂i/∂(channel voltage)
};

// i = P·(1 + λ·v) with P = k/2·(vov² − vovd²): both ends conduct alike.
Channel symmetric_channel(double k, double lambda, double vch, double vov, double sg, double vovd,
                          double sgd) noexcept {
  const double k1 = 1.0 + lambda * vch;
  const double p = 0.5 * k * (vov * vov - vovd * vovd);
  return {p * k1, k * (sg * vov - sgd * vovd) * k1, lambda * p + k * vovd * sgd * k1};
}

// Linear region i = k·(vov·v − v²/2)·(1 + λ·v) for v < vov, else saturation k/2·vov²·(1 + λ·v).
Channel square_law(double k, double lambda, double vch, double vov, double sg) noexcept {
  const double k1 = 1.0 + lambda * vch;
  if (vch < vov) {
    const double u = k * (vov * vch - vch * vch / 2.0);
    return {u * k1, sg * k * vch * k1, lambda * u + k * (vov - vch) * k1};
  }
  const double half = 0.5 * k * (vov * vov);
  return {half * k1, sg * k * vov * k1, lambda * 0.5 * k * (vov * vov)};
}

}  // namespace

void stamp_pmos(const el::Pmos& t, StampView& s, bool symmetric, Bypass bypass) noexcept {
  s.check_nodes(t.d, t.g, t.s);
  const double vd = s.v(t.d);
  const double vg = s.v(t.g);
  const double vs = s.v(t.s);
  const bool forward = vd > vs;  // orientation: the higher end is the source
  const NodeId hi = forward ? t.d : t.s;
  const NodeId lo = forward ? t.s : t.d;
  const double o = forward ? 1.0 : 0.0;
  const double vhi = forward ? vd : vs;
  const double vlo = forward ? vs : vd;
  const double vsd = vhi - vlo;
  const double vsg = vhi - vg;
  double i;
  double gm;
  double gds;
  BypassEntry* c = bypass.entry;
  if (c != nullptr && (*c)[6] == o && std::fabs(vd - (*c)[0]) <= bypass.tol &&
      std::fabs(vg - (*c)[1]) <= bypass.tol && std::fabs(vs - (*c)[2]) <= bypass.tol) {
    // bypass: first-order move from the stored point
    gm = (*c)[4];
    gds = (*c)[5];
    const double vsd0 = forward ? (*c)[0] - (*c)[2] : (*c)[2] - (*c)[0];
    i = (*c)[3] + gm * (vsg - (*c)[7]) + gds * (vsd - vsd0);
  } else {
    const Softplus sp = softplus((vsg + t.vt) / MOS_WIDTH);
    const double vov = MOS_WIDTH * sp.sp;
    Channel ch;
    if (symmetric) {
      const Softplus spd = softplus((vlo - vg + t.vt) / MOS_WIDTH);
      ch = symmetric_channel(t.kp, t.lambda, vsd, vov, sp.sg, MOS_WIDTH * spd.sp, spd.sg);
    } else {
      ch = square_law(t.kp, t.lambda, vsd, vov, sp.sg);
    }
    i = ch.i;
    gm = ch.gm;
    gds = ch.gds;
    if (c != nullptr) *c = {vd, vg, vs, i, gm, gds, o, vsg};
  }
  s.add_f(hi, i);
  s.add_f(lo, -i);
  s.add_j(hi, hi, gm + gds);
  s.add_j(hi, t.g, -gm);
  s.add_j(hi, lo, -gds);
  s.add_j(lo, hi, -(gm + gds));
  s.add_j(lo, t.g, gm);
  s.add_j(lo, lo, gds);
}

void stamp_njfet(const el::Njfet& t, StampView& s, bool symmetric) noexcept {
  s.check_nodes(t.d, t.g, t.s);
  const double vd = s.v(t.d);
  const double vg = s.v(t.g);
  const double vs = s.v(t.s);
  const bool reversed = vd < vs;  // the lower end is the source
  const NodeId lo = reversed ? t.d : t.s;
  const NodeId hi = reversed ? t.s : t.d;
  const double vlo = reversed ? vd : vs;
  const double vhi = reversed ? vs : vd;
  const double vds = vhi - vlo;
  const double w = base::max_num(t.ns, JFET_MIN_WIDTH);
  const Softplus sp = softplus((vg - vlo - t.vp) / w);
  const double vov = w * sp.sp;
  const double k = 2.0 * t.beta;
  Channel ch;
  if (symmetric) {
    const Softplus spd = softplus((vg - vhi - t.vp) / w);
    ch = symmetric_channel(k, t.lambda, vds, vov, sp.sg, w * spd.sp, spd.sg);
  } else {
    ch = square_law(k, t.lambda, vds, vov, sp.sg);
  }
  s.add_f(hi, ch.i);
  s.add_f(lo, -ch.i);
  s.add_j(hi, hi, ch.gds);
  s.add_j(hi, t.g, ch.gm);
  s.add_j(hi, lo, -(ch.gds + ch.gm));
  s.add_j(lo, hi, -ch.gds);
  s.add_j(lo, t.g, -ch.gm);
  s.add_j(lo, lo, ch.gds + ch.gm);
  if (t.nb > 0.0) {
    // channel noise √(k1·2β·nb·vov) scaled by this sample's draw
    const double k1 = 1.0 + t.lambda * vds;
    const double in = t.xn * std::sqrt(k1 * k * t.nb * vov);
    s.add_f(hi, in);
    s.add_f(lo, -in);
  }
}

namespace {

// Normalised-drive step limit: from one deep saturation to the other via 0,
// otherwise at most 4 + |Q|/2 per iteration; kept only where tanh notices.
double limit_drive(double h, double q, bool& limited) noexcept {
  double l;
  if (std::fabs(h) > OPAMP_STEP_BASE && h * q < 0.0 && std::fabs(q) > OPAMP_STEP_BASE) {
    l = 0.0;
  } else {
    const double smax = 0.5 * std::fabs(q) + OPAMP_STEP_BASE;
    l = std::fabs(h - q) > smax ? q + smax * sign_of(h - q) : h;
  }
  if (!(l == h)) {
    const double tl = std::tanh(l);
    if (std::fabs(tl - std::tanh(h)) > OPAMP_TANH_TOL || 1.0 - tl * tl > OPAMP_TANH_TOL) {
      limited = true;
    } else {
      l = h;  // both in the same saturation
    }
  }
  return l;
}

}  // namespace

bool stamp_opamp(const el::OpAmp& a, StampView& s, LimitSlot mem) noexcept {
  s.check_nodes(a.p, a.m, a.o);
  const double vo = s.v(a.o);
  const double h = (s.v(a.p) - s.v(a.m)) * a.gain / a.vmax;
  double l = h;
  bool limited = false;
  if (mem != nullptr) {
    if (!std::isnan(*mem)) l = limit_drive(h, *mem, limited);
    *mem = l;
  }
  if (a.o == 0) return limited;
  // output vmax·tanh at l, continued along its tangent to h
  const double t = std::tanh(l);
  const double slope = 1.0 - t * t;
  const double g = slope * a.gain;
  s.add_f(a.o, a.gout * (vo - a.vmax * (t + slope * (h - l))));
  s.add_j(a.o, a.o, a.gout);
  s.add_j(a.o, a.p, -(a.gout * g));
  s.add_j(a.o, a.m, a.gout * g);
  return limited;
}

void stamp_opamp2(const el::OpAmp2& a, StampView& s) noexcept {
  s.check_nodes(a.p, a.m, a.x, a.o);
  const double vx = s.v(a.x);
  const double vo = s.v(a.o);
  // input stage: i = gm·(vp − vm + voff + noise), limited to ±ilim
  double i = a.gm * (s.v(a.p) - s.v(a.m) + a.voff + a.xn);
  double gi = a.gm;
  if (!(a.ilim > std::fabs(i))) {
    i = a.ilim * sign_of(i);
    gi = 0.0;
  }
  if (a.x != 0) {
    s.add_f(a.x, -i);
    s.add_j(a.x, a.p, -gi);
    s.add_j(a.x, a.m, gi);
    const double rail = 1.0 + a.vmax;
    if (std::fabs(vx) > rail) {
      // clamp conductance beyond the rails
      s.add_f(a.x, a.gm * (vx - rail * sign_of(vx)));
      s.add_j(a.x, a.x, a.gm);
    }
  }
  // output stage follows the internal node clamped to ±vmax
  const bool inside = a.vmax > std::fabs(vx);
  const double vc = inside ? vx : a.vmax * sign_of(vx);
  const double sx = inside ? 1.0 : 0.0;
  if (a.o == 0) return;
  // crossover dead band: F = inj + gout·(Y − vdb·kdb·tanh(Y/vdb))
  const double y = vo - vc;
  const double tn = std::tanh(y / a.vdb);
  s.add_f(a.o, a.inj + a.gout * (y - a.vdb * a.kdb * tn));
  const double g = a.gout * (1.0 - a.kdb * (1.0 - tn * tn));
  s.add_j(a.o, a.o, g);
  s.add_j(a.o, a.x, -(sx * g));
}

void stamp_isrc(const el::Isrc& src, StampView& s, double lambda) noexcept {
  s.check_nodes(src.a, src.b);
  s.add_f(src.a, -(lambda * src.i));
  s.add_f(src.b, lambda * src.i);
}

void stamp_noise_current(NodeId a, NodeId b, double x, StampView& s) noexcept {
  s.check_nodes(a, b);
  s.add_f(a, -x);
  s.add_f(b, x);
}

void stamp_gyrator(const el::Gyr& gy, StampView& s) noexcept {
  s.check_nodes(gy.a, gy.b, gy.c, gy.d);
  const double ic = gy.g * (s.v(gy.c) - s.v(gy.d));
  const double ia = gy.g * (s.v(gy.a) - s.v(gy.b));
  s.add_f(gy.a, ic);
  s.add_f(gy.b, -ic);
  s.add_f(gy.c, -ia);
  s.add_f(gy.d, ia);
  s.add_j(gy.a, gy.c, gy.g);
  s.add_j(gy.a, gy.d, -gy.g);
  s.add_j(gy.b, gy.c, -gy.g);
  s.add_j(gy.b, gy.d, gy.g);
  s.add_j(gy.c, gy.a, -gy.g);
  s.add_j(gy.c, gy.b, gy.g);
  s.add_j(gy.d, gy.a, gy.g);
  s.add_j(gy.d, gy.b, -gy.g);
}

void stamp_nlcap(const el::NlCap& cap, StampView& s) noexcept {
  s.check_nodes(cap.a, cap.b);
  const double vc = s.v(cap.a) - s.v(cap.b);
  double q;
  double c;
  if (cap.q_sat <= 0.0) {
    q = cap.c0 * vc;
    c = cap.c0;
  } else {
    const double tq = std::tanh(cap.c0 * vc / cap.q_sat);
    q = cap.q_sat * tq;
    c = cap.c0 * (1.0 - tq * tq);
  }
  s.two_terminal(cap.a, cap.b, cap.k * (q - cap.q_prev) - cap.i_prev, cap.k * c);
}

void stamp_linear_part(const LinearPart& part, StampView& s, double lambda) noexcept {
  const std::size_t k = part.nodes.size();
  require(part.matrix.size() >= k * k && part.sources.size() >= k,
          "assembly: linear part shorter than its nodes");
  for (const NodeId node : part.nodes) s.check_nodes(node);
  for (std::size_t r = 0; r < k; ++r) {
    const double* row = part.matrix.data() + r * k;
    double sum = 0.0;
    for (std::size_t j = 0; j < k; ++j) sum += row[j] * s.v(part.nodes[j]);
    const NodeId nr = part.nodes[r];
    if (nr == 0) continue;
    s.add_f(nr, lambda * part.sources[r] + sum);
    for (std::size_t j = 0; j < k; ++j) {
      if (part.nodes[j] != 0) s.add_j(nr, part.nodes[j], row[j]);
    }
  }
}

}  // namespace solver::device
