/*
 * Solves the nonlinear equations F(x) = 0 of an MnaSystem by Newton iteration, either damped or
 * with a backtracking line search. Both iterations assemble the matrix and residual into a
 * NewtonWork, let solve_step put the step into work.scratch, and update x in place. The work
 * object also carries the budget, counters and factorisation from call to call, so it must match
 * the system's size and serve one solve at a time. The newton_solve drivers run the damped
 * iteration and, if it does not converge, repeat it from the same start with smaller steps.
 * Running out of iterations or budget is reported by the iterations as not converged, and becomes
 * an error only in those drivers.
 */
#include "solver/newton.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/format.hpp"
#include "base/num.hpp"
#include "base/utf8.hpp"
#include "solver/assembly.hpp"
#include "solver/dense_solve.hpp"
#include "solver/internal_error.hpp"
#include "solver/mna.hpp"

namespace solver {
namespace {

// In last_step it marks that the last iteration gave no full Newton step whose size could be used.
constexpr double kInf = std::numeric_limits<double>::infinity();

// std::unique removes only neighbouring duplicates, hence the sort first.
void sort_unique(std::vector<std::size_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// ---------------------------------------------------------------------------
// Diagnostics (only with work.verbose)

void write_stderr(const std::string& text) noexcept {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// Ends an iteration line: the NR_NODES voltages of x, then "]".
void end_iteration_line(std::string& text, std::span<const double> x) {
  // The variable is read again for each line; when it is unset or malformed, the line is just
  // closed.
  if (const char* nodes = std::getenv("NR_NODES"); nodes != nullptr && base::is_valid_utf8(nodes))
    text += nr_nodes_suffix(nodes, x);
  text += "]\n";
  write_stderr(text);
}

// The first index of the largest magnitude (NaN ignored; 0 when none).
std::size_t first_largest(std::span<const double> v) noexcept {
  std::size_t at = 0;
  // Lies below every magnitude, so even a zero entry is taken. The strict comparison below keeps
  // the first of equals: {0, -3, 3} gives index 1.
  double largest = -1.0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (std::abs(v[i]) > largest) {
      largest = std::abs(v[i]);
      at = i;
    }
  }
  return at;
}

// ---------------------------------------------------------------------------
// Shared steps of both iterations

// Assembles at x into work.jm and work.f, clearing only the recorded pattern;
// with use_limit (once a pattern exists) through the limiting memory.
// Returns whether limiting changed anything.
bool assemble(const MnaSystem& system, std::span<const double> x, double lambda,
              NewtonWork& work) noexcept {
  // With an empty pattern the loop would clear nothing and old entries would remain in jm, so the
  // first assembly takes the other path even when limiting is on.
  if (work.use_limit && !work.pattern.empty()) {
    for (std::size_t p : work.pattern) work.jm[p] = 0.0;
    std::fill(work.f.begin(), work.f.end(), 0.0);
    return newton_assemble(system, x, work.limit_mem, lambda, work.jm, work.f);
  }
  assemble_with_pattern(system, x, lambda, work.jm, work.f, work.pattern);
  return false;
}

// Solves J·dx = −F from the last assembly (at x) into work.scratch, in
// natural order. The dense fallback re-assembles at x in its own buffers.
std::optional<NewtonError> solve_step(const MnaSystem& system, std::span<const double> x,
                                      double lambda, NewtonWork& work) noexcept {
  // Turns the residual into the right-hand side in place. This uses up the assembly: a second call
  // without assembling again would flip the sign back and find jm already changed by the
  // factorisation.
  for (double& v : work.f) v = -v;
  if (work.lu) {
    if (work.lu->factor_solve(work.jm, work.f)) {
      // factor_solve leaves its solution in work.f in the order of the factorisation; gather
      // writes it out by unknown.
      work.lu->gather(work.f, work.scratch);
      return std::nullopt;
    }
    ++work.lu_failures;
  }
  // Dense elimination can fill cells outside the pattern, so the whole matrix is cleared, not just
  // the recorded positions.
  std::fill(work.dense_jm.begin(), work.dense_jm.end(), 0.0);
  std::fill(work.dense_f.begin(), work.dense_f.end(), 0.0);
  newton_assemble(system, x, lambda, work.dense_jm, work.dense_f);
  for (double& v : work.dense_f) v = -v;
  if (auto column = dense_solve(work.dense_jm, work.dense_f, work.n()))
    return NewtonError::singular(*column);
  std::copy(work.dense_f.begin(), work.dense_f.end(), work.scratch.begin());
  return std::nullopt;
}

bool all_finite(std::span<const double> v) noexcept {
  return std::all_of(v.begin(), v.end(), [](double a) { return std::isfinite(a); });
}

void check_call(const MnaSystem& system, std::span<const double> x, double max_step,
                const NewtonWork& work) noexcept {
  require(work.n() == system.n && x.size() == system.n,
                  "newton: x, workspace and system differ in size");
  // Written so that NaN fails as well. A negative value would turn the clamp range ±max_step
  // upside down.
  require(max_step >= 0.0, "newton: max_step below 0 or NaN");
}

// The ladder of newton_solve and newton_solve_in_place; `restart` puts the
// start vector back into x before the second attempt.
template <class Restart>
std::optional<NewtonError> solve_ladder(const MnaSystem& system, std::span<double> x,
                                        std::uint64_t max_iter, NewtonWork& work, Restart restart) {
  // The first attempt lets each unknown move by up to 1.0 per iteration, the second by 0.08, with
  // 800 iterations whatever max_iter says. An unknown 4 away from its solution thus needs at least
  // 4 or 50 iterations. A singular matrix ends the ladder without a second attempt, and both
  // attempts draw on the same work budget.
  NewtonStatus s = newton_damped(system, x, 1.0, max_iter, 1.0, work);
  if (!s.ok()) return s.error;
  if (s.converged) return std::nullopt;
  // The failed attempt has left x at its last iterate, which may be far worse than the start.
  restart();
  s = newton_damped(system, x, 1.0, 800, 0.08, work);
  if (!s.ok()) return s.error;
  if (s.converged) return std::nullopt;
  return NewtonError::not_converged();
}

}  // namespace

std::string newton_error_text(const NewtonError& error) {
  if (error.kind == NewtonError::Kind::Singular)
    return base::format("singulárna matica v stĺpci {}", error.column);
  return "NR nekonvergovala";
}

// The buffers are sized once and reused by every iteration. The two n × n matrices dominate: n =
// 100 takes 2 · 10,000 doubles, or 160 kB at 8 bytes each.
NewtonWork::NewtonWork(std::size_t n)
    : jm(n * n, 0.0),
      f(n, 0.0),
      scratch(n, 0.0),
      spare(n, 0.0),
      x_trial(n, 0.0),
      dense_jm(n * n, 0.0),
      dense_f(n, 0.0) {}

// sample is an assembled matrix whose nonzero cells show where stamps land. With fill-in at {1, 5}
// and nonzeros at {0, 5}, lu_positions becomes {0, 1, 5}.
void NewtonWork::bind_lu(FixedLu factorisation, std::span<const double> sample) {
  const std::size_t nn = n() * n();
  require(factorisation.n() == n() && sample.size() >= nn,
                  "NewtonWork::bind_lu: factorisation or sample of another size");
  // The factorisation writes fill-in where the assembly never stamps; those
  // positions must be cleared before every assembly too.
  lu_positions = factorisation.pattern_positions();
  for (std::size_t p = 0; p < nn; ++p)
    if (sample[p] != 0.0) lu_positions.push_back(p);
  sort_unique(lu_positions);
  // Added to the pattern instead of replacing it, because cells recorded by earlier assemblies
  // still need clearing.
  pattern.insert(pattern.end(), lu_positions.begin(), lu_positions.end());
  sort_unique(pattern);
  // Moved last, since its positions are read above.
  lu = std::move(factorisation);
}

// ---------------------------------------------------------------------------
// Damped Newton

NewtonStatus newton_damped(const MnaSystem& system, std::span<double> x, double lambda,
                           std::uint64_t max_iter, double max_step, NewtonWork& work) noexcept {
  // On return x holds the last iterate, even when the iteration did not converge.
  check_call(system, x, max_step, work);
  work.last_step = kInf;
  double damping = 1.0;
  double previous = kInf;  // largest applied change of the previous iteration
  // A view, not a copy: each solve_step below refreshes it with the raw, undamped step.
  const std::span<double> dx = work.scratch;
  for (std::uint64_t k = 0; k < max_iter; ++k) {
    // Tested before the work is done, so the limit can be passed by one: with a limit of 5,
    // iterations start at 0, 2 and 4 and end at 6.
    if (work.budget_used >= work.budget_limit) return NewtonStatus::done(false);
    work.budget_used += 2;
    work.iterations += 1;

    assemble(system, x, lambda, work);
    if (auto error = solve_step(system, x, lambda, work)) return NewtonStatus::failed(*error);
    // A step that is not finite leads nowhere: not converged, x kept.
    if (!all_finite(dx)) {
      work.last_step = kInf;
      return NewtonStatus::done(false);
    }

    // update, each unknown clamped to ±max_step
    double maxd = 0.0;  // largest applied change
    // Convergence is judged on this value. With damping 0.05 a raw step of 1e-3 moves x by only
    // 5e-5, which must not pass for a solution.
    double h = 0.0;     // largest raw step
    for (std::size_t i = 0; i < x.size(); ++i) {
      // Damping comes before the clamp: 0.6 · 3 = 1.8 is cut to 1 when max_step is 1.
      const double change = base::clamp_keep_nan(damping * dx[i], -max_step, max_step);
      x[i] += change;
      maxd = base::max_num(maxd, std::abs(change));
      h = base::max_num(h, std::abs(dx[i]));
    }
    // Only a step applied in full, neither clamped nor damped, is recorded.
    work.last_step = (h <= max_step && damping >= 1.0) ? h : kInf;

    if (work.verbose && k < 30) {
      std::string line = base::format(" [{}:{:.1e}/{:.2}", k, maxd, damping);
      end_iteration_line(line, x);
    }
    // The small step has already been added to x here, unlike in the line search.
    if (h < work.tol) return NewtonStatus::done(true);

    // damping: shrink while the steps stall (from the tenth iteration), grow back when they drop
    if (k >= 9 && maxd > 0.9 * previous) {
      // Repeated stalls give 1, 0.6, 0.36, 0.216 and so on; the floor of 0.05 is reached at the
      // sixth reduction and keeps the iteration moving.
      damping = base::max_num(0.6 * damping, 0.05);
    } else if (maxd < 0.3 * previous) {
      // From 0.6 it recovers to 0.9 and then to 1. The first iteration also lands here, as
      // previous is infinite, and the cap leaves damping at 1.
      damping = base::min_num(1.5 * damping, 1.0);
    }

    if (work.verbose && k + 1 == max_iter && !x.empty()) {
      // Printed as j + 1 because node numbers start at 1 while x starts at 0.
      const std::size_t j = first_largest(dx);
      write_stderr(base::format("NR stuck: maxd={:.3e} damp={:.3} uzol#{} dx={:.3e} v={:.4}\n",
                                maxd, damping, j + 1, dx[j], x[j]));
    }
    previous = maxd;
  }
  return NewtonStatus::done(false);
}

// ---------------------------------------------------------------------------
// Newton with backtracking line search

NewtonStatus newton_line_search(const MnaSystem& system, std::span<double> x, double lambda,
                                std::uint64_t max_iter, double max_step, NewtonWork& work) noexcept {
  check_call(system, x, max_step, work);
  auto squared_norm = [](std::span<const double> v) {
    double s = 0.0;
    for (double a : v) s += a * a;
    return s;
  };
  work.last_step = kInf;
  // The loop starts with a solve, so the first matrix and residual must exist before it. limited
  // tells whether limiting altered the latest assembly; as long as it did, a tiny step is not
  // accepted as convergence.
  bool limited = assemble(system, x, lambda, work);
  work.budget_used += 1;
  // Taken now because solve_step negates f and then overwrites it.
  double w = squared_norm(work.f);
  const std::span<double> dx = work.scratch;
  const std::span<double> trial = work.x_trial;

  for (std::uint64_t k = 0; k < max_iter; ++k) {
    if (work.budget_used >= work.budget_limit) return NewtonStatus::done(false);
    // One unit for the solve here and one for each assembly below, which matches the 2 per
    // iteration of newton_damped.
    work.budget_used += 1;
    work.iterations += 1;

    // Uses jm and f of the last trial, which has become x, so no new assembly is needed.
    if (auto error = solve_step(system, x, lambda, work)) return NewtonStatus::failed(*error);
    if (!all_finite(dx)) {
      work.last_step = kInf;
      return NewtonStatus::done(false);
    }
    double maxd = 0.0;
    for (double& v : dx) {
      // Measured before the clamp on the next line, so a cut step cannot look small.
      maxd = base::max_num(maxd, std::abs(v));
      v = base::clamp_keep_nan(v, -max_step, max_step);
    }
    // converged: the tiny last step is not applied
    if (maxd < work.tol && !limited) return NewtonStatus::done(true);

    // backtrack: halve t until the squared residual falls enough (at most 7 trials)
    double t = 1.0;
    double trial_norm = 0.0;
    for (int attempt = 0; attempt < 7; ++attempt) {
      // The first trial is always made. On this exit x is still the previous iterate, because a
      // rejected trial is not copied.
      if (attempt > 0 && work.budget_used >= work.budget_limit) return NewtonStatus::done(false);
      // Always computed from x, so rejected trials do not add up.
      for (std::size_t i = 0; i < x.size(); ++i) trial[i] = x[i] + t * dx[i];
      limited = assemble(system, trial, lambda, work);
      work.budget_used += 1;
      trial_norm = squared_norm(work.f);
      // At t = 1 the squared norm must fall to 0.9999 · w or less, at t = 0.5 to 0.99995 · w.
      // Below 1e-30 a trial is accepted anyway, as rounding may prevent any further drop. A NaN
      // norm fails both tests, so t is halved.
      if (trial_norm < 1e-30 || trial_norm <= (1.0 - 1e-4 * t) * w) break;
      t *= 0.5;  // after seven rejections the last trial (t = 1/64) is kept
    }

    if (work.verbose && k < 40) {
      std::string line = base::format(" [{}: krok {:.1e} λ {:.3} ‖f‖ {:.2e}→{:.2e}", k, maxd, t,
                                      std::sqrt(w), std::sqrt(trial_norm));
      end_iteration_line(line, trial);
    }
    // From here on x is the point at which jm and f were assembled, as the next solve_step
    // requires.
    std::copy(trial.begin(), trial.end(), x.begin());
    work.last_step = (t >= 1.0 && !limited && maxd <= max_step) ? maxd : kInf;

    if (work.verbose && k + 1 == max_iter && !x.empty()) {
      const std::size_t j = first_largest(dx);
      write_stderr(base::format("NR-LS stuck: krok={:.3e} ‖f‖={:.3e} uzol#{} dx={:.3e} v={:.4}\n",
                                maxd, std::sqrt(trial_norm), j + 1, dx[j], x[j]));
    }
    w = trial_norm;
  }
  return NewtonStatus::done(false);
}

// ---------------------------------------------------------------------------
// Drivers

NewtonStatus newton_verbose(const MnaSystem& system, std::span<double> x, double lambda,
                            std::uint64_t max_iter) {
  NewtonWork work(system.n);
  // Any value turns the output on, even an empty one.
  work.verbose = std::getenv("ZEL_VERBOSE") != nullptr;
  return newton_damped(system, x, lambda, max_iter, 1.0, work);
}

base::Status newton_solve(const MnaSystem& system, std::span<const double> x0,
                          std::uint64_t max_iter, NewtonWork& work, std::span<double> x) {
  require(x.size() == x0.size(), "newton_solve: x and x0 differ in length");
  // x must not share storage with x0, or the second attempt would start from the spoiled vector.
  auto restart = [&] { std::copy(x0.begin(), x0.end(), x.begin()); };
  restart();
  if (auto error = solve_ladder(system, x, max_iter, work, restart))
    return base::fail(newton_error_text(*error));
  return {};
}

// Allocates a whole workspace for each call, so repeated solves are cheaper with newton_solve and
// a NewtonWork that is kept. On failure the last iterate is dropped.
base::Result<std::vector<double>> newton_solve_alloc(const MnaSystem& system,
                                                     std::span<const double> x0,
                                                     std::uint64_t max_iter) {
  NewtonWork work(system.n);
  std::vector<double> x(x0.begin(), x0.end());
  if (auto status = newton_solve(system, x0, max_iter, work, x); !status) return status.failure();
  return x;
}

std::optional<NewtonError> newton_solve_in_place(const MnaSystem& system, std::span<double> x,
                                                 std::uint64_t max_iter, NewtonWork& work) {
  require(x.size() == work.x_trial.size(), "newton_solve_in_place: x of another length");
  // The steps overwrite scratch, so the start is kept in x_trial (the damped
  // iteration does not use it).
  std::copy(x.begin(), x.end(), work.x_trial.begin());
  // newton_line_search writes to x_trial, so using it in the ladder would destroy the saved start.
  return solve_ladder(system, x, max_iter, work,
                      [&] { std::copy(work.x_trial.begin(), work.x_trial.end(), x.begin()); });
}

// For "2,+3,abc" and an x of three values it prints x[1] and x[2] as nodes 2 and 3 and skips the
// rest.
std::string nr_nodes_suffix(std::string_view nr_nodes, std::span<const double> x) {
  std::string out;
  std::size_t start = 0;
  while (start <= nr_nodes.size()) {
    // The last piece has no comma, so npos is cut to the length; start then passes the end and the
    // loop stops.
    const std::size_t comma = std::min(nr_nodes.find(',', start), nr_nodes.size());
    std::string_view piece = nr_nodes.substr(start, comma - start);
    start = comma + 1;
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) continue;
    std::size_t node = 0;
    bool valid = true;
    for (char c : piece) {
      const auto digit = static_cast<std::size_t>(c - '0');
      // Refuses a digit before node * 10 + digit could overflow. The range tests come first, since
      // digit is meaningless for other characters.
      if (c < '0' || c > '9' || node > (std::numeric_limits<std::size_t>::max() - digit) / 10) {
        valid = false;
        break;
      }
      node = node * 10 + digit;
    }
    // pieces that are no node number of this system print nothing
    if (valid && node >= 1 && node <= x.size())
      out += base::format(" n{}={:+.3}", node, x[node - 1]);
  }
  return out;
}

}  // namespace solver
