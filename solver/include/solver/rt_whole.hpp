#pragma once
// The whole-circuit engine: a whole elaborated circuit run sample by sample
// as one Newton system. Every touched node is an unknown of one fixed-pattern
// Jacobian, every capacitor a theta-method companion, every input a current
// source at its net. A sample is a predicted line-search Newton; when it
// fails, a ladder of retries: twice the iterations, two and then four
// sub-steps. The alternative to the block engine.
//
// Stepping (rt_step and its forms) allocates nothing once the engine is
// built; building and the diagnostics do.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "solver/circuit.hpp"
#include "solver/companion.hpp"
#include "solver/elab_params.hpp"
#include "solver/element.hpp"
#include "solver/newton.hpp"

namespace solver {

struct WholeEngine {
  // All elements: the circuit's, an R and an Isrc per capacitor, an Isrc
  // per input; no linear part, bypass and evaluation switches off.
  MnaSystem system;
  NewtonWork newton{0};
  std::vector<Companion> companions;       // one per capacitor, elaboration order
  std::vector<double> history_saved;       // companions' history at the sample start
  std::vector<std::size_t> extra_elements; // Isrc of each extra input
  std::vector<double> extra_scales;        // source resistance of each extra input (100 beyond)
  // Unknown u is x[u − 1].
  std::vector<double> x;       // present
  std::vector<double> x_prev;  // previous sample's solution (predictor)
  std::vector<double> x_saved; // start of the present sample
  std::vector<double> x_dc;    // reset target
  // Per circuit node: its unknown (0 = ground), none when no element touches it.
  std::vector<std::optional<std::uint64_t>> node_table;
  std::map<std::string, std::uint64_t, std::less<>> node_names;  // net name -> circuit node
  std::size_t input_a = 0;  // Isrc element of input a
  std::size_t input_b = 0;  // Isrc element of input b
  double input_ohms = 100.0;  // source resistance of inputs a and b (the parameters')
  double dt = 0.0;
  double theta = 0.5;
  std::uint64_t max_iterations = 20;
  double max_step = 30.0;  // volts per Newton iteration and unknown
  std::uint64_t steps = 0;
  std::uint64_t retries = 0;   // samples that needed the retry ladder
  std::uint64_t failures = 0;  // samples that failed every attempt
  double noise_gain = 0.0;     // device noise amplitude; 0 = off
  std::uint64_t noise_seed = kNoiseSeed;
  double last_change = std::numeric_limits<double>::infinity();
  bool predict = true;  // start each sample from 2·x − x_prev

  static constexpr std::uint64_t kNoiseSeed = 0x2545f4914f6cdd1dULL;
};

// --- construction (build road) ---
// From the DC operating point; theta in (0, 1], dt > 0.
base::Result<WholeEngine> rt_build_from_dc(const Circuit& circuit, const ElabParams& params,
                                           double dt, double theta);
// Trapezoidal companions.
base::Result<WholeEngine> rt_new(const Circuit& circuit, const ElabParams& params, double dt);
// Elaborates and (re)builds in place: with the same unknowns, element kinds
// and nodes only the values change (node values, histories and the
// factorisation stay); otherwise a rebuild from the present node values.
// The engine must come from the same circuit. On error nothing changes.
base::Status rt_build(WholeEngine& engine, const Circuit& circuit, const ElabParams& params);

// --- per sample ---
// One sample; inputs are volts behind their source resistances. extras[k]
// feeds extra input k (0 beyond the list; values beyond the inputs are
// ignored). False when the sample failed every attempt (the state is then
// as at its start) or its change is not finite.
bool rt_step(WholeEngine& engine, double a, double b, std::span<const double> extras) noexcept;
inline bool rt_step_ab(WholeEngine& engine, double a, double b) noexcept {
  return rt_step(engine, a, b, {});
}
inline bool rt_step_balanced(WholeEngine& engine, double v) noexcept {
  return rt_step(engine, v / 2.0, -v / 2.0, {});
}
inline bool rt_step_balanced_extra(WholeEngine& engine, double v, double e) noexcept {
  const double extra[1] = {e};
  return rt_step(engine, v / 2.0, -v / 2.0, extra);
}

// --- state ---
void rt_reset(WholeEngine& engine) noexcept;
// last_change = the largest |x − x_saved| (NaN ignored); advances the
// companions when asked; whether it is finite.
bool rt_max_change(WholeEngine& engine, bool advance) noexcept;
bool rt_all_finite(const WholeEngine& engine) noexcept;
// 0 for ground, an unknown name and a node no element touches.
double rt_node_value(const WholeEngine& engine, std::string_view name) noexcept;
std::optional<std::uint64_t> rt_node_number(const WholeEngine& engine, std::string_view name);
// A net name of the first circuit node with unknown u; empty when none.
std::string rt_unknown_name(const WholeEngine& engine, std::uint64_t u);
// A net name of circuit node `node`; empty when none.
std::string rt_node_name(const WholeEngine& engine, std::uint64_t node);

// --- diagnostics (allocate) ---
struct LargestStep {
  std::uint64_t position = 0;  // 1-based; 0 when there is no step
  double magnitude = 0.0;
};
// The first largest component of the last Newton step.
LargestStep rt_largest_step(const WholeEngine& engine) noexcept;

struct JacobianCheck {
  double worst = 0.0;  // relative error; 0 when no entry is off by more than 1e-7
  std::uint64_t row = 0, column = 0;  // 1-based
  double analytic = 0.0, numeric = 0.0;
};
// The assembled Jacobian against forward differences of the residual at x.
JacobianCheck rt_check_jacobian(WholeEngine& engine);

struct WholeBenchmark {
  double assembly_us = 0.0;  // per assembly
  double solve_us = 0.0;     // per copy and factor-solve (dense without a FixedLu)
  std::uint64_t unknowns = 0;
  std::uint64_t nonzeros = 0;  // recorded Jacobian pattern
  std::uint64_t elements = 0;
};
WholeBenchmark rt_benchmark(WholeEngine& engine, std::uint64_t count);

// Unbinds the FixedLu: Newton then takes the dense fallback.
void rt_drop_lu(WholeEngine& engine) noexcept;

}  // namespace solver
