#pragma once
// A linear discrete single-input single-output system in modal coordinates.
//
// With V the eigenvector matrix of the state matrix, z = V⁻¹·x runs as
//   z[k+1] = D·z[k] + (V⁻¹·b)·u,   y = (cᵀ·V)·z + d·u,
// D block diagonal: a real eigenvalue is a first-order section, a complex
// pair (re ± i·im) a 2×2 section (re, im; −im, re). Modes whose weight in the
// response is negligible are dropped at build and only their coordinates at
// the last modal_from_physical are remembered (advanced analytically when the
// physical state is read back).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "solver/state_space.hpp"

namespace solver {

// s ← lambda·s + b·u, output c·s.
struct RealMode {
  std::size_t index;  // the mode's column of v
  double lambda;      // eigenvalue
  double b;           // (v_inv·b)[index]
  double c;           // (cᵀ·v)[index]
};

// (p, q) ← (re·p + im·q + b1·u, re·q − im·p + b2·u), output c1·p + c2·q.
struct ComplexMode {
  std::size_t index;  // first of the pair's two columns of v
  double re;          // eigenvalue re + i·im, im > 0
  double im;
  double b1;  // (v_inv·b)[index]
  double b2;  // (v_inv·b)[index + 1]
  double c1;  // (cᵀ·v)[index]
  double c2;  // (cᵀ·v)[index + 1]
};

struct ComplexState {
  double first;
  double second;
};

// One mode of the decomposition, kept or dropped; a pair once, at its first index.
struct ModalEigenvalue {
  std::size_t index;
  double re;
  double im;  // 0 for a real mode
};

struct ModalModel {
  // fixed at build
  std::vector<RealMode> real_modes;        // kept real modes, index order
  std::vector<ComplexMode> complex_modes;  // kept pairs, index order
  std::vector<ModalEigenvalue> eigenvalues;
  std::vector<double> v;      // n·n, row-major: eigenvectors
  std::vector<double> v_inv;  // n·n, row-major: their inverse
  std::size_t n = 0;          // dimension of the state-space system
  double d = 0.0;             // direct term

  // running state
  std::vector<double> real_states;           // one per real_modes entry
  std::vector<ComplexState> complex_states;  // one per complex_modes entry
  std::vector<double> z;     // n: modal coordinates at the last modal_from_physical
  std::uint64_t counter = 0;  // samples since the last modal_from_physical or modal_reset
};

// Diagonalises the system; a mode is kept when its weight is at least
// tolerance × the total weight (every mode when tolerance ≤ 0). No stability
// test: a mode with |λ| ≥ 1 is kept. Errors: the eigen routines' texts, or
// "eig: rozklad nesedí (…)" when A·V = V·D does not hold to 1e-8.
base::Result<ModalModel> modal_build(const StateSpaceModel& system, double tolerance);

// Largest |y_model − y_system| and largest |y_system| over a unit impulse.
struct ImpulseCheck {
  double largest_difference = 0.0;
  double largest_reference = 0.0;

  // The difference relative to the response, with a floor of 1e-9 for a
  // response that is (nearly) zero.
  double relative_error() const noexcept;
};

// Runs a zeroed copy of the model and the system side by side for `samples`
// samples of a unit impulse; the model is not changed.
ImpulseCheck modal_impulse_check(const ModalModel& model, const StateSpaceModel& system,
                                 std::size_t samples);

// One sample: y = d·u + Σ c·s over the states before the sample, then the
// states advance with u. Per sample on the audio thread.
inline double modal_step(ModalModel& m, double u) noexcept {
  double y = m.d * u;

  // real sections
  const RealMode* __restrict rm = m.real_modes.data();
  double* __restrict rs = m.real_states.data();
  const std::size_t nr = m.real_modes.size();
  for (std::size_t i = 0; i < nr; ++i) {
    const double s = rs[i];
    y = y + rm[i].c * s;
    rs[i] = rm[i].lambda * s + rm[i].b * u;
  }

  // pair sections
  const ComplexMode* __restrict cm = m.complex_modes.data();
  ComplexState* __restrict cs = m.complex_states.data();
  const std::size_t nc = m.complex_modes.size();
  for (std::size_t i = 0; i < nc; ++i) {
    const double p = cs[i].first;
    const double q = cs[i].second;
    y = y + (cm[i].c1 * p + cm[i].c2 * q);
    cs[i].first = (cm[i].re * p + cm[i].im * q) + cm[i].b1 * u;
    cs[i].second = (cm[i].re * q - cm[i].im * p) + cm[i].b2 * u;
  }

  m.counter += 1;
  return y;
}

// Zeroes the states and z; counter = 0.
void modal_reset(ModalModel& m) noexcept;

// Physical state x = V·w, where w holds the kept modes' states and the
// dropped modes' coordinates from the last modal_from_physical advanced
// `counter` samples without input. x: at least n values; work: exactly n.
void modal_to_physical(const ModalModel& m, std::span<double> x, std::span<double> work) noexcept;

// Takes z = V⁻¹·x (x: at least n values) into z and the states; counter = 0.
void modal_from_physical(ModalModel& m, std::span<const double> x) noexcept;

}  // namespace solver
