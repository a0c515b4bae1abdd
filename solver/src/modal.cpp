/*
 * Splits a single-input, single-output state-space model into independent real modes and two-value
 * blocks for complex pairs, and can drop modes of little weight. modal_build decomposes A, rejects
 * a decomposition that does not reproduce it, and projects b and c onto the modes. Two conversion
 * functions move the state between physical and modal coordinates. They share z, the modal
 * coordinates at the last load, and counter, the samples since then, so a dropped mode can be
 * computed on demand in closed form.
 */
#include "solver/modal.hpp"

#include <cassert>
#include <cmath>
#include <string>

#include "base/format.hpp"
#include "base/num.hpp"
#include "solver/eig.hpp"
#include "solver/internal_error.hpp"

namespace solver {
namespace {

// Largest residual of A·V = V·D and the largest |A·V| entry.
struct Residual {
  double err = 0.0;
  double scale = 0.0;
};

Residual decomposition_residual(const StateSpaceModel& sys, const EigDecomposition& e) {
  const std::size_t n = sys.n;
  const auto& a = sys.a;
  const auto& v = e.v;
  // Σ a[j][l]·v[l][col] over l
  const auto av = [&](std::size_t j, std::size_t col) {
    double t = 0.0;
    for (std::size_t l = 0; l < n; ++l) t += a[j * n + l] * v[l * n + col];
    return t;
  };
  Residual res;
  const auto note = [&](double t, double expect) {
    res.err = base::max_num(res.err, std::fabs(t - expect));
    res.scale = base::max_num(res.scale, std::fabs(t));
  };
  for (std::size_t j = 0; j < n; ++j) {
    // A pair fills columns k and k + 1 with the real and imaginary parts p and q of one
    // eigenvector. For the eigenvalue re + i·im this means A·p = re·p − im·q and A·q = re·q +
    // im·p, the two expectations noted below.
    for (std::size_t k = 0; k < n;) {
      const double t = av(j, k);
      if (starts_pair(e.wi[k])) {
        assert(k + 1 < n && "eig_qr: a pair at the last index");
        const double t2 = av(j, k + 1);
        note(t, v[j * n + k] * e.wr[k] - e.wi[k] * v[j * n + k + 1]);
        note(t2, v[j * n + k + 1] * e.wr[k] + e.wi[k] * v[j * n + k]);
        k += 2;
      } else {
        note(t, v[j * n + k] * e.wr[k]);
        k += 1;
      }
    }
  }
  return res;
}

// λ^m for a real eigenvalue and a whole number of samples m: the sign comes
// from m's parity, which the 64-bit float form of a huge m could lose.
double real_power(double lambda, std::uint64_t m) noexcept {
  // For λ = −0.5 and m = 3 the magnitude is 0.125 and the odd m makes it −0.125. With m = 0 the
  // result is 1, even for λ = 0.
  const double magnitude = std::pow(std::fabs(lambda), static_cast<double>(m));
  return lambda < 0.0 && (m & 1) != 0 ? -magnitude : magnitude;
}

}  // namespace

base::Result<ModalModel> modal_build(const StateSpaceModel& sys, double tolerance) {
  const std::size_t n = sys.n;
  require(sys.a.size() >= n * n && sys.b.size() >= n && sys.c.size() >= n,
          "modal_build: system vectors shorter than n");

  auto eig = eig_qr(sys.a, n);
  if (!eig) return base::fail(std::string(kEigQrFailed));
  auto v_inv = eig_vectors(eig->v, n);
  if (!v_inv) return base::fail(std::string(kEigVectorsSingular));

  const Residual res = decomposition_residual(sys, *eig);
  // Written as a negated <= so that a NaN error is rejected too. The limit is relative: entries of
  // A·V up to 2 allow an error of 2e-8.
  if (!(res.err <= base::max_num(res.scale, 1e-300) * 1e-8)) {
    return base::fail(
        base::format("eig: rozklad nesedí (chyba {:.2e} voči {:.2e})", res.err, res.scale));
  }

  const std::vector<double>& v = eig->v;
  const std::vector<double>& vi = *v_inv;
  const std::vector<double>& wr = eig->wr;
  const std::vector<double>& wi = eig->wi;

  // modal input and output weights
  std::vector<double> bm(n, 0.0);
  std::vector<double> cm(n, 0.0);
  // With x = V·z, the input enters the modes through V⁻¹·b (bm) and the output reads them through
  // c·V (cm).
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (std::size_t j = 0; j < n; ++j) s += vi[i * n + j] * sys.b[j];
    bm[i] = s;
  }
  for (std::size_t k = 0; k < n; ++k) {
    double s = 0.0;
    for (std::size_t l = 0; l < n; ++l) s += sys.c[l] * v[l * n + k];
    cm[k] = s;
  }

  ModalModel m;
  // Weight of a mode: its gain from input to output, scaled up by how slowly
  // it decays, 1 / (1 − |λ|).
  std::vector<double> weights;
  for (std::size_t k = 0; k < n;) {
    const bool pair = starts_pair(wi[k]);
    m.eigenvalues.push_back({k, wr[k], wi[k]});
    const double gain = pair ? 2.0 * std::hypot(bm[k], bm[k + 1]) * std::hypot(cm[k], cm[k + 1])
                             : std::fabs(bm[k] * cm[k]);
    // The floor keeps the division finite and the weight positive for modes with |λ| at or above
    // 1. For example, a gain of 0.5 at λ = 0.99 weighs about 50.
    const double decay = base::max_num(1.0 - std::sqrt(wr[k] * wr[k] + wi[k] * wi[k]), 1e-15);
    weights.push_back(gain / decay);
    k += pair ? 2 : 1;
  }
  double weight_sum = 0.0;
  for (double w : weights) weight_sum += w;
  const double total = std::fabs(sys.d) + weight_sum;

  // selection
  for (std::size_t e = 0; e < m.eigenvalues.size(); ++e) {
    // The threshold is a share of the total, direct gain |d| included: tolerance 0.01 and a total
    // of 100 drop modes weighing less than 1. Dropped modes stay in eigenvalues, where
    // modal_to_physical finds them.
    const bool keep = tolerance <= 0.0 || weights[e] >= tolerance * total;
    if (!keep) continue;
    const std::size_t k = m.eigenvalues[e].index;
    if (starts_pair(wi[k])) {
      m.complex_modes.push_back({k, wr[k], wi[k], bm[k], bm[k + 1], cm[k], cm[k + 1]});
    } else {
      m.real_modes.push_back({k, wr[k], bm[k], cm[k]});
    }
  }

  m.real_states.assign(m.real_modes.size(), 0.0);
  m.complex_states.assign(m.complex_modes.size(), ComplexState{0.0, 0.0});
  m.z.assign(n, 0.0);
  m.counter = 0;
  // v and vi refer to these two buffers, so the moves have to follow their last use.
  m.v = std::move(eig->v);
  m.v_inv = std::move(*v_inv);
  m.n = n;
  m.d = sys.d;
  return m;
}

double ImpulseCheck::relative_error() const noexcept {
  // The floor avoids dividing by zero when the reference response is zero throughout.
  return largest_difference / base::max_num(largest_reference, 1e-9);
}

ImpulseCheck modal_impulse_check(const ModalModel& model, const StateSpaceModel& sys,
                                 std::size_t samples) {
  const std::size_t n = sys.n;
  require(sys.a.size() >= n * n && sys.b.size() >= n && sys.c.size() >= n,
          "modal_impulse_check: system vectors shorter than n");
  // Works on a copy, so the caller's model keeps its states and counter.
  ModalModel copy = model;
  modal_reset(copy);

  std::vector<double> x(n, 0.0);
  std::vector<double> next(n, 0.0);
  ImpulseCheck out;
  for (std::size_t i = 0; i < samples; ++i) {
    const double u = i == 0 ? 1.0 : 0.0;
    double y_ref = 0.0;
    // The output uses the state from before the sample, so an impulse gives d at sample 0 and c·b
    // at sample 1.
    for (std::size_t j = 0; j < n; ++j) y_ref += sys.c[j] * x[j];
    y_ref += sys.d * u;
    for (std::size_t r = 0; r < n; ++r) {
      double s = 0.0;
      for (std::size_t k = 0; k < n; ++k) s += sys.a[r * n + k] * x[k];
      next[r] = s + sys.b[r] * u;
    }
    x.swap(next);
    const double y_mod = modal_step(copy, u);
    out.largest_difference = base::max_num(out.largest_difference, std::fabs(y_mod - y_ref));
    out.largest_reference = base::max_num(out.largest_reference, std::fabs(y_ref));
  }
  return out;
}

// Clearing z and counter along with the kept states puts the dropped modes at zero as well.
void modal_reset(ModalModel& m) noexcept {
  for (double& s : m.real_states) s = 0.0;
  for (ComplexState& s : m.complex_states) s = {0.0, 0.0};
  for (double& s : m.z) s = 0.0;
  m.counter = 0;
}

// Leaves the model unchanged. x and w must not overlap, because every row of the final product
// reads all of w while x is being written.
void modal_to_physical(const ModalModel& m, std::span<double> x, std::span<double> w) noexcept {
  const std::size_t n = m.n;
  require(x.size() >= n, "modal_to_physical: state buffer shorter than n");
  require(w.size() == n, "modal_to_physical: work buffer must hold exactly n values");
  for (std::size_t i = 0; i < n; ++i) w[i] = m.z[i];

  // dropped modes: their coordinates advanced `counter` samples without input
  const double steps = static_cast<double>(m.counter);
  for (const ModalEigenvalue& e : m.eigenvalues) {
    const std::size_t k = e.index;
    if (starts_pair(e.im)) {
      // Besides saving work, the skip keeps a zero state at zero when the power overflows, since
      // infinity times zero is NaN.
      if (w[k] == 0.0 && w[k + 1] == 0.0) continue;
      const double g = std::pow(std::hypot(e.re, e.im), steps);
      const double theta = std::atan2(e.im, e.re) * steps;
      const double sn = std::sin(theta);
      const double cs = std::cos(theta);
      const double h = w[k];
      const double l = w[k + 1];
      // This is the block [re, im; −im, re] raised to the counter: a scaling by g and a rotation
      // by theta. With re = 0, im = 0.5, one step and (h, l) = (1, 0), the result is (0, −0.5).
      w[k] = (l * sn + h * cs) * g;
      w[k + 1] = (l * cs - h * sn) * g;
    } else {
      if (w[k] == 0.0) continue;
      w[k] = real_power(e.re, m.counter) * w[k];
    }
  }

  // kept modes: their simulated states
  for (std::size_t i = 0; i < m.real_modes.size(); ++i) w[m.real_modes[i].index] = m.real_states[i];
  for (std::size_t i = 0; i < m.complex_modes.size(); ++i) {
    const std::size_t k = m.complex_modes[i].index;
    w[k] = m.complex_states[i].first;
    w[k + 1] = m.complex_states[i].second;
  }

  for (std::size_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (std::size_t j = 0; j < n; ++j) s += m.v[i * n + j] * w[j];
    x[i] = s;
  }
}

// Loads all modes into z, dropped ones included, and restarts the counter so that z counts as the
// present state. Calling modal_to_physical right afterwards gives x back up to rounding.
void modal_from_physical(ModalModel& m, std::span<const double> x) noexcept {
  const std::size_t n = m.n;
  require(x.size() >= n, "modal_from_physical: state buffer shorter than n");
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (std::size_t j = 0; j < n; ++j) s += m.v_inv[i * n + j] * x[j];
    m.z[i] = s;
  }
  for (std::size_t i = 0; i < m.real_modes.size(); ++i) m.real_states[i] = m.z[m.real_modes[i].index];
  for (std::size_t i = 0; i < m.complex_modes.size(); ++i) {
    const std::size_t k = m.complex_modes[i].index;
    m.complex_states[i] = {m.z[k], m.z[k + 1]};
  }
  m.counter = 0;
}

}  // namespace solver
