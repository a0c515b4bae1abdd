/*
 * Runs multi-input, multi-output state-space models in modal form and couples them to static
 * nonlinear stages. mimo_build diagonalises the system and stores its modes in flat arrays; a step
 * computes the outputs from the old states and only then advances them. lure_build turns the stage
 * voltages into extra outputs of such a model, and lure_step solves for the stage injections by
 * Newton between those two halves. lure_split obtains the linear system from an engine and passes
 * it to lure_build. Modal states are deviations from x0, so zero states mean the physical state
 * x0.
 */
#include "solver/modal_mimo.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "base/format.hpp"
#include "base/num.hpp"
#include "solver/dense_solve.hpp"
#include "solver/eig.hpp"
#include "solver/internal_error.hpp"

namespace solver {
namespace {

constexpr std::string_view kUnstable = "modálny model nie je stabilný (|λ| ≥ 1)";
constexpr std::string_view kProbeShape = "ModalLure: rozmer sondy nesedí";
constexpr std::string_view kProbeFailed = "zadná časť: sonda zlyhala (spätné väzby?)";

// Newton of the Lur'e step: at most this many iterations per sample.
constexpr std::uint64_t kLureIterations = 10;
// Step sizes of the probe linearisation that lure_split makes.
constexpr double kSplitStateStep = 0.001;
constexpr double kSplitInjectionStep = 1e-8;

void check_system(const StateSpaceMimo& s) {
  // Matrices are stored by rows: a is n×n, b n×m, c p×n and d p×m. Longer lists are accepted, and
  // the builders use just the leading part.
  require(s.a.size() >= s.n * s.n && s.b.size() >= s.n * s.m && s.c.size() >= s.p * s.n &&
              s.d.size() >= s.p * s.m && s.drift.size() >= s.n && s.x0.size() >= s.n &&
              s.y0.size() >= s.p,
          "mimo_build: system lists shorter than their dimensions");
}

// y = y0 + d·u + (c·V)·z, the states before the sample. u: m, y: p.
void mimo_outputs(const ModalMimo& mm, const double* __restrict u, double* __restrict y) noexcept {
  const std::size_t m = mm.m, p = mm.p;
  const double* const d = mm.d.data();
  for (std::size_t i = 0; i < p; ++i) {
    double s = mm.y0[i];
    for (std::size_t j = 0; j < m; ++j) s += d[i * m + j] * u[j];
    y[i] = s;
  }
  const double* const rc = mm.real_c.data();
  // real_c holds p output weights for each mode in turn, so the outer loop runs over modes and the
  // inner one reads neighbouring values.
  for (std::size_t r = 0; r < mm.real_lambda.size(); ++r) {
    const double z = mm.real_z[r];
    for (std::size_t i = 0; i < p; ++i) y[i] += rc[r * p + i] * z;
  }
  const double* const pc = mm.pair_c.data();
  for (std::size_t k = 0; k < mm.pair_index.size(); ++k) {
    const double z0 = mm.pair_z[2 * k], z1 = mm.pair_z[2 * k + 1];
    // Each pair takes 2·p weights: with p = 3, pair 1 has its first column at offset 6 and its
    // second at offset 9.
    const double* const c0 = pc + 2 * p * k;  // column l
    const double* const c1 = c0 + p;          // column l + 1
    for (std::size_t i = 0; i < p; ++i) y[i] += c0[i] * z0 + c1[i] * z1;
  }
}

// z ← D·z + V⁻¹·drift + V⁻¹·b·u. u: m values.
void mimo_advance(ModalMimo& mm, const double* __restrict u) noexcept {
  const std::size_t m = mm.m;
  const double* const rb = mm.real_b.data();
  for (std::size_t r = 0; r < mm.real_lambda.size(); ++r) {
    // e gathers everything that does not depend on the state: the constant drift and the inputs.
    double e = mm.real_drift[r];
    for (std::size_t j = 0; j < m; ++j) e += rb[r * m + j] * u[j];
    mm.real_z[r] = mm.real_lambda[r] * mm.real_z[r] + e;
  }
  const double* const pb = mm.pair_b.data();
  for (std::size_t k = 0; k < mm.pair_index.size(); ++k) {
    const double* const b0 = pb + 2 * m * k;  // row l
    const double* const b1 = b0 + m;          // row l + 1
    double e0 = mm.pair_drift[2 * k], e1 = mm.pair_drift[2 * k + 1];
    for (std::size_t j = 0; j < m; ++j) {
      e0 += b0[j] * u[j];
      e1 += b1[j] * u[j];
    }
    const double re = mm.pair_lambda[2 * k], im = mm.pair_lambda[2 * k + 1];
    // Both old values are saved first, because each new one depends on both.
    const double z0 = mm.pair_z[2 * k], z1 = mm.pair_z[2 * k + 1];
    mm.pair_z[2 * k] = re * z0 + im * z1 + e0;
    mm.pair_z[2 * k + 1] = re * z1 - im * z0 + e1;
  }
}

// tanh for the per-sample Newton: ±1 beyond |x| > 20, else through one exp.
double deadband_tanh(double x) noexcept {
  // At |x| = 20 tanh differs from ±1 by less than a double can show, so the cut costs no accuracy.
  // It also keeps exp from overflowing, which would give infinity over infinity.
  if (std::fabs(x) > 20.0) return x > 0.0 ? 1.0 : -1.0;
  const double e = std::exp(2.0 * x);
  return (e - 1.0) / (e + 1.0);
}

}  // namespace

// ---------------------------------------------------------------------------
// ModalMimo

base::Result<ModalMimo> mimo_build(const StateSpaceMimo& s) {
  check_system(s);
  const std::size_t n = s.n, m = s.m, p = s.p;
  // All modes are kept here, with no selection by weight. Failures of the decomposition or of the
  // inversion of V are returned before any model is built.
  auto eig = eig_qr(s.a, n);
  if (!eig) return base::fail(std::string(kEigQrFailed));
  auto v_inv = eig_vectors(eig->v, n);
  if (!v_inv) return base::fail(std::string(kEigVectorsSingular));
  const std::vector<double>& v = eig->v;
  const std::vector<double>& vi = *v_inv;

  // V⁻¹·b (n×m), c·V (p×n), V⁻¹·drift (n)
  std::vector<double> bm(n * m, 0.0), cm(p * n, 0.0), dm(n, 0.0);
  // One pass over V⁻¹ projects both b and the drift, since both enter the state equation in the
  // same way.
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t k = 0; k < n; ++k) {
      const double w = vi[r * n + k];
      for (std::size_t j = 0; j < m; ++j) bm[r * m + j] += w * s.b[k * m + j];
      dm[r] += w * s.drift[k];
    }
  }
  for (std::size_t i = 0; i < p; ++i)
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t l = 0; l < n; ++l) cm[i * n + l] += s.c[i * n + k] * v[k * n + l];

  ModalMimo mm;
  // Appends row l of V⁻¹·b and column l of c·V, so a real mode's m input weights and p output
  // weights each lie together.
  const auto take_mode = [&](std::size_t l) {
    mm.real_b.insert(mm.real_b.end(), bm.begin() + l * m, bm.begin() + (l + 1) * m);
    for (std::size_t i = 0; i < p; ++i) mm.real_c.push_back(cm[i * n + l]);
  };
  // A magnitude of exactly 1 counts as unstable. A pair is judged by its modulus: 0.6 ± 0.9i has
  // about 1.08 and is refused, although both parts are below 1.
  bool stable = true;
  for (std::size_t l = 0; l < n;) {
    if (starts_pair(eig->wi[l])) {
      assert(l + 1 < n && "eig_qr: a pair at the last index");
      mm.pair_lambda.insert(mm.pair_lambda.end(), {eig->wr[l], eig->wi[l]});
      // Copies rows l and l + 1 in one go. The columns below are gathered one after the other,
      // which gives the layout that mimo_outputs and mimo_advance compute their offsets for.
      mm.pair_b.insert(mm.pair_b.end(), bm.begin() + l * m, bm.begin() + (l + 2) * m);
      for (std::size_t col : {l, l + 1})
        for (std::size_t i = 0; i < p; ++i) mm.pair_c.push_back(cm[i * n + col]);
      mm.pair_drift.insert(mm.pair_drift.end(), {dm[l], dm[l + 1]});
      mm.pair_z.insert(mm.pair_z.end(), {0.0, 0.0});
      // Remembers the column in V, since splitting real modes from pairs loses the original order
      // that the conversions to and from physical states need.
      mm.pair_index.push_back(l);
      stable = stable && !(std::hypot(eig->wr[l], eig->wi[l]) >= 1.0);
      l += 2;
    } else {
      mm.real_lambda.push_back(eig->wr[l]);
      take_mode(l);
      mm.real_drift.push_back(dm[l]);
      mm.real_z.push_back(0.0);
      mm.real_index.push_back(l);
      stable = stable && !(std::fabs(eig->wr[l]) >= 1.0);
      l += 1;
    }
  }
  mm.d.assign(s.d.begin(), s.d.begin() + static_cast<std::ptrdiff_t>(p * m));
  mm.y0.assign(s.y0.begin(), s.y0.begin() + static_cast<std::ptrdiff_t>(p));
  mm.x0.assign(s.x0.begin(), s.x0.begin() + static_cast<std::ptrdiff_t>(n));
  // The modal products are finished by now, so V and its inverse can be moved into the model for
  // the conversion functions.
  mm.v = std::move(eig->v);
  mm.v_inv = std::move(*v_inv);
  mm.n = n;
  mm.m = m;
  mm.p = p;
  if (!stable) return base::fail(std::string(kUnstable));
  return mm;
}

void mimo_step(ModalMimo& model, std::span<const double> inputs,
               std::span<double> outputs) noexcept {
  // The two buffers must not overlap: the outputs are written first, and the inputs are read again
  // when the states advance.
  require(inputs.size() >= model.m && outputs.size() >= model.p,
          "mimo_step: inputs or outputs shorter than the model's");
  mimo_outputs(model, inputs.data(), outputs.data());
  mimo_advance(model, inputs.data());
}

void mimo_to_physical(const ModalMimo& model, std::span<double> h,
                      std::span<double> scratch) noexcept {
  const std::size_t n = model.n;
  require(h.size() >= n && scratch.size() >= n, "mimo_to_physical: buffers shorter than n");
  // The real and pair indices together cover 0 to n − 1 exactly once, so scratch needs no
  // clearing. It must not overlap h, which is written while scratch is still being read.
  for (std::size_t r = 0; r < model.real_index.size(); ++r) scratch[model.real_index[r]] = model.real_z[r];
  for (std::size_t k = 0; k < model.pair_index.size(); ++k) {
    scratch[model.pair_index[k]] = model.pair_z[2 * k];
    scratch[model.pair_index[k] + 1] = model.pair_z[2 * k + 1];
  }
  for (std::size_t i = 0; i < n; ++i) {
    double s = model.x0[i];
    for (std::size_t j = 0; j < n; ++j) s += model.v[i * n + j] * scratch[j];
    h[i] = s;
  }
}

void mimo_from_physical(ModalMimo& model, std::span<const double> h,
                        std::span<double> scratch) noexcept {
  const std::size_t n = model.n;
  require(h.size() >= n && scratch.size() >= n, "mimo_from_physical: buffers shorter than n");
  // Subtracts x0 before projecting, the reverse of mimo_to_physical. Passing h equal to x0
  // therefore gives zero modal states.
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (std::size_t j = 0; j < n; ++j) s += model.v_inv[i * n + j] * (h[j] - model.x0[j]);
    scratch[i] = s;
  }
  for (std::size_t r = 0; r < model.real_index.size(); ++r) model.real_z[r] = scratch[model.real_index[r]];
  for (std::size_t k = 0; k < model.pair_index.size(); ++k) {
    model.pair_z[2 * k] = scratch[model.pair_index[k]];
    model.pair_z[2 * k + 1] = scratch[model.pair_index[k] + 1];
  }
}

// ---------------------------------------------------------------------------
// ModalLure

base::Result<ModalLure> lure_build(const StateSpaceMimo& s, std::uint64_t input_count,
                                   std::span<const DeadbandParams> stages) {
  check_system(s);
  const std::size_t nd = stages.size();
  // Inputs are the input_count external ones followed by one injection per stage; outputs are the
  // free ones followed by two node voltages per stage. With 2 inputs, 3 stages and 8 outputs, m
  // has to be 5 and f becomes 2. Checking p first keeps the unsigned subtraction below from
  // wrapping.
  if (s.m != input_count + nd || s.p < 2 * nd) return base::fail(std::string(kProbeShape));
  const std::size_t f = s.p - 2 * nd;
  const std::size_t m = s.m, n = s.n;

  // the two node voltages of each stage become one stage voltage v(o) − v(x)
  StateSpaceMimo reduced;
  reduced.a = s.a;
  reduced.b = s.b;
  reduced.drift = s.drift;
  reduced.x0 = s.x0;
  reduced.n = n;
  reduced.m = m;
  reduced.p = f + nd;
  reduced.c.assign(s.c.begin(), s.c.begin() + static_cast<std::ptrdiff_t>(f * n));
  reduced.d.assign(s.d.begin(), s.d.begin() + static_cast<std::ptrdiff_t>(f * m));
  reduced.y0.assign(s.y0.begin(), s.y0.begin() + static_cast<std::ptrdiff_t>(f));
  // Stage j owns output rows f + 2·j and f + 2·j + 1. For f = 2 and j = 1 these are rows 4 and 5,
  // and their difference becomes reduced output 3.
  for (std::size_t j = 0; j < nd; ++j) {
    const std::size_t o = f + 2 * j, x = o + 1;
    for (std::size_t k = 0; k < n; ++k) reduced.c.push_back(s.c[o * n + k] - s.c[x * n + k]);
    for (std::size_t k = 0; k < m; ++k) reduced.d.push_back(s.d[o * m + k] - s.d[x * m + k]);
    reduced.y0.push_back(s.y0[o] - s.y0[x]);
  }

  auto mimo = mimo_build(reduced);
  if (!mimo) return mimo.failure();
  ModalLure lure;
  // Fills just the ModalMimo base; the stage data and work buffers of the derived type follow
  // below.
  static_cast<ModalMimo&>(lure) = std::move(*mimo);

  for (std::size_t j = 0; j < nd; ++j) {
    const DeadbandParams& st = stages[j];
    // The operating voltage is the stage's output offset. i_op and g_op are the current and slope
    // there, so lure_step injects only what departs from this tangent, and nothing at the
    // operating point itself. With v_op = 0 and kdb = 0.9, i_op is 0 and g_op is 0.1·gout.
    LureStage ls{st.gout, st.vdb, st.kdb, reduced.y0[f + j], 0.0, 0.0};
    const double t = std::tanh(ls.v_op / ls.vdb);
    ls.i_op = ls.gout * (ls.v_op - ls.vdb * ls.kdb * t);
    ls.g_op = ls.gout * (1.0 - ls.kdb * (1.0 - t * t));
    lure.stages.push_back(ls);
  }
  // Takes the part of d that leads from injection j to stage voltage l within the same sample.
  // This direct path makes the stage equations implicit, hence the Newton solve.
  lure.d_inj.resize(nd * nd);
  for (std::size_t l = 0; l < nd; ++l)
    for (std::size_t j = 0; j < nd; ++j)
      lure.d_inj[l * nd + j] = lure.d[(f + l) * m + input_count + j];
  // The work buffers get their sizes once here; lure_step relies on them and never resizes them.
  lure.u.assign(m, 0.0);
  lure.y.assign(f + nd, 0.0);
  lure.inj.assign(nd, 0.0);
  lure.inj_prev.assign(nd, 0.0);
  lure.base.assign(nd, 0.0);
  lure.jac.assign(nd * nd, 0.0);
  lure.delta.assign(nd, 0.0);
  lure.input_count = input_count;
  lure.output_count = f;
  lure.stage_count = nd;
  return lure;
}

// With e_w = base_w + Σ_j d_inj[w][j]·inj_j the stage voltages, solves
//   inj_w = φ_w(e_w)   for every stage w
// by Newton from the extrapolation 2·inj − inj_prev; then the linear model
// takes the injections as its last d inputs.
void lure_step(ModalLure& mo, std::span<const double> inputs,
               std::span<double> outputs) noexcept {
  const std::size_t c = mo.input_count, f = mo.output_count, nd = mo.stage_count;
  // The count has to match exactly, because the slots of u after the inputs belong to the
  // injections.
  require(inputs.size() == c, "lure_step: inputs must hold the model's input count");
  require(outputs.size() >= f, "lure_step: outputs shorter than the output count");
  require(mo.m >= 1 && mo.p >= 1, "lure_step: a model without inputs or outputs");
  const std::size_t m = mo.m;

  // linear outputs with zero injection
  std::copy(inputs.begin(), inputs.end(), mo.u.begin());
  std::fill(mo.u.begin() + static_cast<std::ptrdiff_t>(c), mo.u.end(), 0.0);
  mimo_outputs(mo, mo.u.data(), mo.y.data());

  // predict
  std::uint64_t iterations = 1;
  if (nd > 0) {
    for (std::size_t w = 0; w < nd; ++w) {
      mo.base[w] = mo.y[f + w];
      // Going from 2 to 3 in the last two samples gives a first guess of 4, and inj_prev becomes
      // 3. The old value is saved before it is overwritten.
      const double old = mo.inj[w];
      mo.inj[w] = 2.0 * old - mo.inj_prev[w];
      mo.inj_prev[w] = old;
    }

    // Newton on the injections
    for (std::uint64_t k = 0; k < kLureIterations; ++k) {
      iterations = k + 1;
      double largest_phi = 0.0;
      for (std::size_t w = 0; w < nd; ++w) {
        const LureStage& st = mo.stages[w];
        const double* const row = &mo.d_inj[w * nd];
        double e = mo.base[w];
        for (std::size_t j = 0; j < nd; ++j) e += row[j] * mo.inj[j];
        const double t = deadband_tanh(e / st.vdb);
        // The stage current at e minus its tangent at the operating point; slope is the derivative
        // of this by e.
        const double phi =
            st.gout * (e - st.vdb * st.kdb * t) - st.i_op - st.g_op * (e - st.v_op);
        const double slope = st.gout * (1.0 - (1.0 - t * t) * st.kdb) - st.g_op;
        // delta takes the residual inj − φ(e) as the right-hand side. Since e depends on every
        // injection through d_inj, the Jacobian is the identity minus slope times that row.
        mo.delta[w] = mo.inj[w] - phi;
        for (std::size_t j = 0; j < nd; ++j)
          mo.jac[w * nd + j] = (w == j ? 1.0 : 0.0) - row[j] * slope;
        largest_phi = base::max_num(largest_phi, std::fabs(phi));
      }
      // Relative to the largest φ, with a small absolute part that lets the loop finish when the
      // injections are zero. For a φ of 1e-3 the limit is about 1e-8.
      const double tolerance = 1e-5 * largest_phi + 1e-16;
      // A singular matrix ends the iteration with the last iterate kept:
      // dividing by its zero pivot would put non-finite values into the
      // modal states for good.
      if (dense_solve(mo.jac, mo.delta, nd)) break;
      double largest_step = 0.0;
      for (std::size_t w = 0; w < nd; ++w) {
        // After the solve, delta holds the Newton step. It is applied before the convergence test,
        // so the accepted injections include the last correction.
        mo.inj[w] -= mo.delta[w];
        largest_step = base::max_num(largest_step, std::fabs(mo.delta[w]));
      }
      if (largest_step <= tolerance) break;
    }
  }
  // A maximum of 10 means that some sample used every iteration; it does not tell whether its last
  // step met the tolerance.
  mo.max_iterations = std::max(mo.max_iterations, iterations);
  mo.total_iterations += iterations;

  // outputs with the injections, then the states advance with them
  for (std::size_t w = 0; w < nd; ++w) mo.u[c + w] = mo.inj[w];
  // y already holds the outputs for zero injection, so adding the injection columns of d is enough
  // and the modal sums are not repeated.
  for (std::size_t i = 0; i < f; ++i) {
    double s = mo.y[i];
    for (std::size_t j = 0; j < nd; ++j) s += mo.d[i * m + c + j] * mo.inj[j];
    outputs[i] = s;
  }
  // Comes last, because the outputs above belong to the states before this sample. By now u
  // carries the solved injections as well.
  mimo_advance(mo, mo.u.data());
}

// Clears the states and the history behind the prediction; the iteration statistics carry on.
void lure_reset(ModalLure& model) noexcept {
  std::fill(model.real_z.begin(), model.real_z.end(), 0.0);
  std::fill(model.pair_z.begin(), model.pair_z.end(), 0.0);
  std::fill(model.inj.begin(), model.inj.end(), 0.0);
  std::fill(model.inj_prev.begin(), model.inj_prev.end(), 0.0);
}

void lure_to_physical(const ModalLure& model, std::span<double> h,
                      std::span<double> scratch) noexcept {
  mimo_to_physical(model, h, scratch);
}

void lure_from_physical(ModalLure& model, std::span<const double> h,
                        std::span<double> scratch) noexcept {
  mimo_from_physical(model, h, scratch);
  // The old injections belong to the state just replaced. Clearing both makes the next sample
  // start Newton from zero instead of extrapolating from them.
  std::fill(model.inj.begin(), model.inj.end(), 0.0);
  std::fill(model.inj_prev.begin(), model.inj_prev.end(), 0.0);
}

// ---------------------------------------------------------------------------
// From an engine

base::Result<std::vector<std::uint64_t>> probe_nodes(const BlockEngine& engine,
                                                     std::span<const std::string_view> names) {
  std::vector<std::uint64_t> nodes;
  nodes.reserve(names.size());
  // Keeps the order of the names, which fixes the order of the model's outputs, and stops at the
  // first name the engine does not know.
  for (const std::string_view name : names) {
    const auto node = rt_blocks_node_index(engine, name);
    if (!node) return base::fail(base::format("chýba net {}", name));
    nodes.push_back(*node);
  }
  return nodes;
}

base::Result<ModalLure> lure_split(const BlockEngine& engine,
                                   std::span<const std::string_view> probe_names) {
  auto nodes = probe_nodes(engine, probe_names);
  if (!nodes) return nodes.failure();
  const std::vector<DeadbandStage> found = rt_blocks_deadband_stages(engine);
  std::vector<StageRef> refs;
  std::vector<DeadbandParams> params;
  // Appending the stage nodes after the named probes gives the output order lure_build expects.
  // Two probes and three stages make 8 nodes, of which the first 2 remain free outputs. refs and
  // params grow in step, so injection j and parameter set j belong to the same stage.
  for (const DeadbandStage& st : found) {
    nodes->push_back(st.node_o);
    nodes->push_back(st.node_x);
    refs.push_back({st.block, st.element});
    params.push_back({st.gout, st.vdb, st.kdb});
  }
  auto probed = rt_blocks_linearise_probes(engine, *nodes, 1, refs, kSplitStateStep,
                                           kSplitInjectionStep);
  if (!probed) return base::fail(std::string(kProbeFailed));
  // The system must have two inputs ahead of the stage injections; any other count fails the shape
  // check in lure_build.
  return lure_build(*probed, 2, params);
}

}  // namespace solver
