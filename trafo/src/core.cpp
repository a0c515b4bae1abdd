#include "trafo/core.hpp"

#include <cmath>
#include <limits>

#include "base/num.hpp"

namespace trafo {
namespace {

constexpr int kMaxPasses = 80;

struct Langevin {
  double l;   // L(x) = coth x - 1/x
  double dl;  // L'(x) = 1/x^2 - 1/sinh^2 x
};

// Series near 0 and asymptotes far out, where the closed form cancels.
inline Langevin langevin(double x) noexcept {
  const double ax = std::fabs(x);
  if (ax < 0.001) return {x / 3.0 - x * x * x / 45.0, 1.0 / 3.0 - x * x / 15.0};
  if (ax > 30.0) return {(x > 0 ? 1.0 : -1.0) - 1.0 / x, 1.0 / (x * x)};
  const double th = ax >= 20.0 ? (x > 0 ? 1.0 : -1.0) : std::tanh(x);
  return {1.0 / th - 1.0 / x, 1.0 / (x * x) - 1.0 / (th * th) + 1.0};
}

}  // namespace

TrafoModel new_trafo_model(const TrafoParams& params, double dt, double source_r) noexcept {
  TrafoModel m;
  m.params = params;
  m.dt = dt;
  m.source_r = source_r;
  return m;
}

JaTrial ja_residual(const TrafoModel& model, const JaStepConstants& k, double h) noexcept {
  const TrafoParams& p = model.params;
  // anhysteretic magnetisation
  const Langevin lv = langevin(h / p.a);
  const double man = p.ms * lv.l;
  const double dman = p.ms * lv.dl / p.a;
  // irreversible magnetisation, implicit over the step; it moves only toward
  // the anhysteretic curve
  const double delta_h = h - model.h;
  const double dir = delta_h > 0 ? 1.0 : -1.0;
  double m_irr = model.m_irr;
  double dm_irr = 0.0;
  if (delta_h != 0 && dir * (man - model.m_irr) > 0) {
    const double rho = std::fabs(delta_h) / p.k;
    m_irr = (model.m_irr + rho * man) / (1 + rho);
    dm_irr = (dir * (man - model.m_irr) / p.k + rho * (1 + rho) * dman) / ((1 + rho) * (1 + rho));
  }
  JaTrial t;
  t.m_irr = m_irr;
  t.b = kMu0 * ((1 - p.c) * m_irr + p.c * man + h);
  const double db = kMu0 * ((1 - p.c) * dm_irr + p.c * dman + 1);
  // primary EMF (trapezoidal) and magnetising current through core and gap
  const double e = k.kappa * (t.b - model.b) - model.e1;
  t.im = (h * p.le + t.b * k.gamma) / p.n1;
  t.f = k.v - e - k.rt * (k.w * e + t.im + k.m);
  t.df = -(1 + k.w * k.rt) * k.kappa * db - k.rt * (db * k.gamma + p.le) / p.n1;
  return t;
}

double trafo_model_step(TrafoModel& s, double v) noexcept {
  const TrafoParams& p = s.params;
  const double T = s.dt;
  // load node: cs parallel rl, trapezoidal companion
  const double g = T / (2 * p.cs);
  const double q = g / p.rl;
  const double zc = g / (1 + q);
  const double o = ((1 - q) * s.v_out + g * s.i_sec) / (1 + q);
  // leakage branch: llk in series with rsec, toward the load companion
  const double tau = T / (2 * p.llk);
  const double den = (p.rsec + zc) * tau + 1;
  JaStepConstants k;
  k.v = v;
  k.rt = p.rp + s.source_r;
  k.m = (tau * (s.e1 - s.v_out - o) + (1 - p.rsec * tau) * s.i_sec) / den;
  const double y = tau / den;
  k.w = 1 / p.rc + y;
  k.kappa = 2 * p.n1 * p.ae / T;
  k.gamma = p.lg / kMu0;

  // safeguarded Newton on H: F falls with H, so F > 0 puts the root above
  constexpr double inf = std::numeric_limits<double>::infinity();
  double a = s.h + s.dh;
  JaTrial at = ja_residual(s, k, a);
  double lo = -inf, hi = inf, last_step = inf;
  double hn = a;
  for (int pass = 1;; ++pass) {
    ++s.iterations;
    hn = a - at.f / at.df;
    if (at.f > 0)
      lo = base::max_num(lo, a);
    else
      hi = base::min_num(hi, a);
    // A Newton step that vanishes in floating point means A is the root to
    // working precision; it sits on its own bracket bound, so the bracket
    // test must not throw it away for a bisection restarted far off.
    const bool at_root = hn == a;
    if (!at_root && (!(lo < hn && hn < hi) || std::fabs(last_step * at.df) < std::fabs(2 * at.f))) {
      if (lo > -inf && hi < inf)
        hn = (lo + hi) / 2;
      else if (lo > -inf)
        hn = lo + 2 * base::max_num(std::fabs(lo - s.h), p.k);
      else if (hi < inf)
        hn = hi - 2 * base::max_num(std::fabs(hi - s.h), p.k);
    }
    at = ja_residual(s, k, hn);
    last_step = std::fabs(hn - a);
    if (last_step <= 1e-11 * (std::fabs(hn) + p.a)) break;
    if (pass == kMaxPasses) {
      ++s.unconverged;
      break;
    }
    a = hn;
  }

  // windings and core state at the solved H
  s.e1 = k.kappa * (at.b - s.b) - s.e1;
  s.i_sec = k.m + y * s.e1;
  s.i_prim = s.e1 / p.rc + at.im + s.i_sec;
  s.v_out = o + zc * s.i_sec;
  s.dh = hn - s.h;
  s.h = hn;
  s.b = at.b;
  s.m_irr = at.m_irr;
  return s.v_out;
}

std::pair<double, double> trafo_step(TrafoModel& model, double v) noexcept {
  const double out = trafo_model_step(model, v);
  return {out, model.i_prim};
}

}  // namespace trafo
