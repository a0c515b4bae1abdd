#pragma once
// Multi-input multi-output modal models, and their Lur'e form.
//
// ModalMimo diagonalises a StateSpaceMimo around its linearisation point:
// with V the eigenvector matrix of a, the physical state is h = x0 + V·z and
//   z[k+1] = D·z[k] + V⁻¹·drift + V⁻¹·b·u[k],   y[k] = y0 + (c·V)·z[k] + d·u[k],
// D block diagonal (a real eigenvalue per real mode, (re, im; −im, re) per
// complex pair). Every mode is kept; a model with |λ| ≥ 1 is refused.
//
// ModalLure adds static nonlinearities in feedback: the crossover dead bands
// of OpAmp2 output stages. The linear model carries each stage's tangent at
// the linearisation point; the rest of the output-stage current, φ(e), is fed
// back through one injection input per stage and solved every sample by a
// Newton iteration on the d injected currents.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "solver/rt_blocks.hpp"
#include "solver/rt_linearise.hpp"

namespace solver {

struct ModalMimo {
  // real modes: one entry per mode (b, c: m and p values per mode)
  std::vector<double> real_lambda;
  std::vector<double> real_b;      // row of V⁻¹·b
  std::vector<double> real_c;      // column of c·V
  std::vector<double> real_drift;  // entry of V⁻¹·drift
  std::vector<double> real_z;      // state
  // complex pairs at positions l, l+1
  std::vector<double> pair_lambda;  // (re, im) of the eigenvalue at l, im ≠ 0
  std::vector<double> pair_b;       // rows l and l+1 of V⁻¹·b (2m, row l first)
  std::vector<double> pair_c;       // columns l and l+1 of c·V (2p, column l first)
  std::vector<double> pair_drift;   // entries l and l+1 of V⁻¹·drift
  std::vector<double> pair_z;       // two states
  std::vector<std::uint64_t> real_index;  // position of each real mode among the eigenvalues
  std::vector<std::uint64_t> pair_index;  // position l of each pair's first eigenvalue
  std::vector<double> d;      // p·m, row-major
  std::vector<double> y0;     // p
  std::vector<double> x0;     // n
  std::vector<double> v;      // n·n, row-major: eigenvectors
  std::vector<double> v_inv;  // n·n: their inverse
  std::size_t n = 0;          // states
  std::size_t m = 0;          // inputs
  std::size_t p = 0;          // outputs
};

// Errors: "eig: QR nekonvergovalo", "eig: vlastné vektory sú singulárne",
// "modálny model nie je stabilný (|λ| ≥ 1)". No reconstruction check.
base::Result<ModalMimo> mimo_build(const StateSpaceMimo& system);

// y = y0 + d·u + (c·V)·z over the states before the sample (outputs: p
// values, inputs: m), then the states advance with u.
void mimo_step(ModalMimo& model, std::span<const double> inputs,
               std::span<double> outputs) noexcept;

// h = x0 + V·z (n values); scratch (n values) receives z.
void mimo_to_physical(const ModalMimo& model, std::span<double> h,
                      std::span<double> scratch) noexcept;
// The modal states from h (n values); scratch (n values) receives z = V⁻¹·(h − x0).
void mimo_from_physical(ModalMimo& model, std::span<const double> h,
                        std::span<double> scratch) noexcept;

// The OpAmp2 output-stage fields of one dead-band stage.
struct DeadbandParams {
  double gout = 0.0;
  double vdb = 0.0;
  double kdb = 0.0;
};

// φ(e) = gout·(e − vdb·kdb·tanh(e/vdb)) − i_op − g_op·(e − v_op): the part of
// the output-stage current that the linear model's tangent at v_op leaves out.
struct LureStage {
  double gout = 0.0;
  double vdb = 0.0;
  double kdb = 0.0;
  double v_op = 0.0;  // v(o) − v(x) at the linearisation point
  double i_op = 0.0;  // output-stage current there
  double g_op = 0.0;  // its slope there
};

// Inputs: c ordinary ones, then one injection per stage (m = c + d).
// Outputs: F ordinary ones, then one voltage v(o) − v(x) per stage (p = F + d).
struct ModalLure : ModalMimo {
  std::vector<LureStage> stages;
  std::vector<double> d_inj;     // d·d: rows of the stage voltages, columns of the injections
  std::vector<double> u;         // m: this sample's inputs
  std::vector<double> y;         // p: outputs before injection
  std::vector<double> inj;       // d: injected current per stage
  std::vector<double> inj_prev;  // d: the previous sample's
  std::vector<double> base;      // d: stage voltages with zero injection
  std::vector<double> jac;       // d·d Newton matrix
  std::vector<double> delta;     // d: Newton residual, then step
  std::uint64_t input_count = 0;   // c
  std::uint64_t output_count = 0;  // F
  std::uint64_t stage_count = 0;   // d
  std::uint64_t max_iterations = 0;    // most Newton iterations of one sample so far
  std::uint64_t total_iterations = 0;  // over all samples
};

// system: the probe linearisation whose last 2d outputs are, per stage, v(o)
// then v(x), and whose last d inputs drive the stages' injections. Errors:
// "ModalLure: rozmer sondy nesedí" (m ≠ c + d or p < 2d) and mimo_build's.
base::Result<ModalLure> lure_build(const StateSpaceMimo& system, std::uint64_t input_count,
                                   std::span<const DeadbandParams> stages);

// One sample. inputs: exactly c values; outputs: at least F, receives the F
// ordinary outputs. Per sample, allocation-free.
void lure_step(ModalLure& model, std::span<const double> inputs,
               std::span<double> outputs) noexcept;

// Zeroes the modal states, inj and inj_prev (the counters stay).
void lure_reset(ModalLure& model) noexcept;
void lure_to_physical(const ModalLure& model, std::span<double> h,
                      std::span<double> scratch) noexcept;
// mimo_from_physical, then the injection history cleared.
void lure_from_physical(ModalLure& model, std::span<const double> h,
                        std::span<double> scratch) noexcept;

// The engine node of each net name, in order; "chýba net {}" at the first
// name the engine does not know.
base::Result<std::vector<std::uint64_t>> probe_nodes(const BlockEngine& engine,
                                                     std::span<const std::string_view> names);

// The Lur'e model of a running engine around its present state: inputs the
// engine's input a and its first extra input, outputs the nets `probe_names`
// (in order), one stage per dead-band OpAmp2. Errors: "chýba net {}",
// "zadná časť: sonda zlyhala (spätné väzby?)" and lure_build's.
base::Result<ModalLure> lure_split(const BlockEngine& engine,
                                   std::span<const std::string_view> probe_names);

}  // namespace solver
