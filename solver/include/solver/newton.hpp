#pragma once
// Newton–Raphson for an MnaSystem: find node voltages x with residual F(x) = 0.
//
// Two iterations share one workspace:
//   newton_damped       full steps scaled by an adaptive damping factor and
//                       clamped per unknown (DC operating point, last resort
//                       of the block step);
//   newton_line_search  steps with backtracking on the squared residual norm
//                       (the engines' Newton attempts).
// Each step solves J·dx = −F with the bound FixedLu, or by dense elimination
// when none is bound or its pivot fails. After the workspace is built an
// iteration allocates nothing (unless its diagnostics are switched on).
//
// Diagnostics: with `verbose`, both iterations write one line per iteration
// to standard error; the environment variable NR_NODES (comma-separated
// 1-based node numbers) adds those nodes' voltages to each line.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "solver/element.hpp"
#include "solver/fixed_lu.hpp"

namespace solver {

struct NewtonError {
  enum class Kind : std::uint8_t { Singular, NotConverged };
  Kind kind = Kind::NotConverged;
  std::size_t column = 0;  // Singular: 0-based column of the dense elimination

  static NewtonError singular(std::size_t column) { return {Kind::Singular, column}; }
  static NewtonError not_converged() { return {Kind::NotConverged, 0}; }
  friend bool operator==(const NewtonError&, const NewtonError&) = default;
};

// "singulárna matica v stĺpci {}" or "NR nekonvergovala".
std::string newton_error_text(const NewtonError& error);

// Outcome of one run of an iteration: converged or not, or an error (only
// Singular arises there). Running out of iterations or budget is not an error.
struct [[nodiscard]] NewtonStatus {
  std::optional<NewtonError> error;
  bool converged = false;

  static NewtonStatus done(bool converged) { return {std::nullopt, converged}; }
  static NewtonStatus failed(NewtonError e) { return {e, false}; }
  bool ok() const noexcept { return !error.has_value(); }
};

// Reusable workspace of one system size n; owned by an engine, a block or a
// single solve. Fields in this order.
struct NewtonWork {
  std::vector<double> jm;                 // Jacobian, n², row-major
  std::vector<double> f;                  // residual, n; negated and solved in place
  std::vector<double> scratch;            // the last step, natural order, n
  std::vector<std::size_t> pattern;       // jm positions cleared before each assembly
  std::vector<std::size_t> lu_positions;  // the bound factorisation's positions and the sample's
  std::vector<double> spare;              // n zeros, for the engines
  std::vector<double> x_trial;            // line-search trial point, n
  std::vector<double> limit_mem;          // limiting memory, one slot per element
  std::optional<FixedLu> lu;              // bound fixed-pattern factorisation
  std::uint64_t iterations = 0;           // over the workspace's life
  std::uint64_t lu_failures = 0;          // singular FixedLu pivots (dense fallback ran)
  double tol = 1e-7;                      // on the largest step component, volts
  std::uint64_t budget_used = 0;          // work units spent
  std::uint64_t budget_limit = std::numeric_limits<std::uint64_t>::max();
  // After each iteration: the largest step component when the step was taken
  // whole, else +inf; +inf at the start of every solve and after a step that
  // was not applied.
  double last_step = std::numeric_limits<double>::infinity();
  bool verbose = false;    // diagnostic lines on
  bool use_limit = false;  // assemble with limit_mem once a pattern is recorded
  // The dense fallback's own matrix and vector (n², n), so that its numbers
  // never land in jm outside the recorded pattern.
  std::vector<double> dense_jm;
  std::vector<double> dense_f;

  explicit NewtonWork(std::size_t n);

  std::size_t n() const noexcept { return f.size(); }

  // Binds a factorisation analysed from `sample` (n² values): the positions
  // it writes join the cleared pattern. Replaces a previously bound one.
  void bind_lu(FixedLu factorisation, std::span<const double> sample);
};

// Work units: newton_damped spends 2 per iteration; newton_line_search 1 for
// its first assembly, 1 per iteration and 1 per trial assembly. No iteration
// starts once budget_used >= budget_limit.

// x: n node voltages, updated in place; lambda scales the current sources;
// max_step (volts, >= 0) clamps every applied component.
NewtonStatus newton_damped(const MnaSystem& system, std::span<double> x, double lambda,
                           std::uint64_t max_iter, double max_step, NewtonWork& work) noexcept;
NewtonStatus newton_line_search(const MnaSystem& system, std::span<double> x, double lambda,
                                std::uint64_t max_iter, double max_step, NewtonWork& work) noexcept;

// newton_damped with max_step 1 V in a fresh workspace whose diagnostics are
// on when the environment variable ZEL_VERBOSE exists.
NewtonStatus newton_verbose(const MnaSystem& system, std::span<double> x, double lambda,
                            std::uint64_t max_iter);

// The solve ladder: newton_damped from x0 (max_iter, max_step 1 V); when it
// does not converge, again from x0 with 800 iterations and max_step 0.08 V.
// x: output, the length of x0. Errors as their texts.
base::Status newton_solve(const MnaSystem& system, std::span<const double> x0,
                          std::uint64_t max_iter, NewtonWork& work, std::span<double> x);
// The ladder in a fresh workspace; the solution.
base::Result<std::vector<double>> newton_solve_alloc(const MnaSystem& system,
                                                     std::span<const double> x0,
                                                     std::uint64_t max_iter);
// The ladder on x in place (the start is kept in work.x_trial between the
// attempts); the error itself.
std::optional<NewtonError> newton_solve_in_place(const MnaSystem& system, std::span<double> x,
                                                 std::uint64_t max_iter, NewtonWork& work);

// The " n{}={:+.3}" suffix of a diagnostic line for an NR_NODES value: one
// entry per piece that is a plain unsigned decimal (optional leading "+") and
// a node number 1..x.size(); every other piece is skipped.
std::string nr_nodes_suffix(std::string_view nr_nodes, std::span<const double> x);

}  // namespace solver
