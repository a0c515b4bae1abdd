// The whole-circuit engine: build, per-sample step with its retry ladder,
// state and diagnostics.
#include "solver/rt_whole.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "base/num.hpp"
#include "rt_blocks_elements.hpp"
#include "solver/assembly.hpp"
#include "solver/dc.hpp"
#include "solver/dense_solve.hpp"
#include "solver/elaborate.hpp"
#include "solver/internal_error.hpp"
#include "solver/mna.hpp"
#include "solver/noise.hpp"
#include "solver/rt_blocks_block.hpp"

namespace solver {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDefaultScale = 100.0;  // extra input without a source resistance

// Unknown numbers start at 1 because 0 is ground, which has no slot in x and reads as 0 V; unknown
// 3 is x[2]. The caller must keep u within x.size().
double unknown_value(std::span<const double> x, std::uint64_t u) noexcept {
  return u == 0 ? 0.0 : x[u - 1];
}

// ---------------------------------------------------------------------------
// Build

// What one elaboration becomes before it is committed to the engine.
struct Staged {
  std::vector<Element> elements;
  std::vector<Companion> companions;
  // Indexed by circuit node, giving the compact unknown number, or nullopt for a node that nothing
  // uses. Ground maps to 0.
  std::vector<std::optional<std::uint64_t>> table;
  std::vector<double> x;
  std::vector<std::size_t> extra_elements;
  std::size_t input_a = 0, input_b = 0;
  // Count of unknowns without ground, equal to x.size().
  std::uint64_t n = 0;
};

std::optional<std::size_t> lookup(const Circuit& circuit, const std::string& net) {
  const auto it = circuit.nodes.find(net);
  if (it == circuit.nodes.end()) return std::nullopt;
  return it->second;
}

// Reads the engine but never changes it, so a failed elaboration or a missing net leaves a running
// engine as it was.
base::Result<Staged> stage(const WholeEngine& engine, const Circuit& circuit,
                           const ElabParams& params) {
  auto out = elaborate(circuit, params, ElabMode::Engine);
  if (!out) return out.failure();
  const auto in_a = lookup(circuit, params.input_net_a);
  if (!in_a) return base::fail("model: vstup 1");
  const auto in_b = lookup(circuit, params.input_net_b);
  if (!in_b) return base::fail("model: vstup 2");

  // the nodes in use
  std::vector<std::uint8_t> used(circuit.node_count, 0);
  auto mark = [&](std::uint64_t node) {
    require(node < used.size(), "rt_build: node beyond the circuit");
    used[node] = 1;
  };
  // Ground is marked even if no element touches it, so it gets number 0 and next - 1 below cannot
  // underflow.
  mark(0);
  for (const Element& e : out->elements) {
    const rt_detail::NodeList nodes = rt_detail::all_nodes(e);
    for (const std::uint64_t node : nodes.span()) mark(node);
  }
  for (const CapEntry& cap : out->capacitors) mark(cap.a), mark(cap.b);
  mark(*in_a), mark(*in_b);
  std::vector<std::size_t> extra_nodes;
  for (const std::string& net : params.extra_input_nets) {
    const auto node = lookup(circuit, net);
    if (!node) return base::fail("model: aux");
    mark(*node);
    extra_nodes.push_back(*node);
  }

  // unknowns in increasing circuit node order; values carried over from the
  // old numbering
  Staged s;
  s.table.assign(circuit.node_count, std::nullopt);
  std::vector<std::uint64_t> map(circuit.node_count, 0);
  std::uint64_t next = 0;
  // Unused circuit nodes get no unknown, since an empty matrix row would be singular. With nodes
  // 0, 2 and 4 used out of five, table becomes {0, none, 1, none, 2}, n is 2, and x holds nodes 2
  // and 4 in that order.
  for (std::size_t c = 0; c < used.size(); ++c) {
    if (!used[c]) continue;
    s.table[c] = next;
    map[c] = next;
    if (c > 0) {
      // A node that was absent or unused in the old numbering starts at 0 V; old number 0 is
      // ground and would index x[-1].
      const auto old = c < engine.node_table.size() ? engine.node_table[c] : std::nullopt;
      s.x.push_back(old && *old > 0 && *old <= engine.x.size() ? engine.x[*old - 1] : 0.0);
    }
    ++next;
  }
  s.n = next - 1;

  s.elements = std::move(out->elements);
  for (Element& e : s.elements) rt_detail::renumber_nodes(e, map);
  s.elements.reserve(s.elements.size() + 2 * out->capacitors.size() + 2 + extra_nodes.size());
  // Each capacitor becomes a conductance g = c / (theta * dt) beside a current source of g * v. A
  // value of 1e-6 with theta 0.5 and dt 1/48000 gives g = 0.096. At the carried-over voltage the
  // two currents cancel, so the capacitor starts without current.
  for (const CapEntry& cap : out->capacitors) {
    const std::uint64_t a = map[cap.a], b = map[cap.b];
    const double g = cap.c / (engine.theta * engine.dt);
    const double v = unknown_value(s.x, a) - unknown_value(s.x, b);
    s.elements.push_back(rt_detail::make_resistor(a, b, g));
    s.elements.push_back(rt_detail::make_isrc(a, b, g * v));
    // The companion stores the index of its current source; the matching resistor sits directly
    // before it, so this push order must stay.
    s.companions.push_back({s.elements.size() - 1, a, b, g, g * v});
  }
  s.input_a = s.elements.size();
  // Inputs are current sources from ground into their nodes, zero until rt_step writes value /
  // resistance into them. Their indices are kept because later code finds them by position.
  s.elements.push_back(rt_detail::make_isrc(map[*in_a], 0, 0.0));
  s.input_b = s.elements.size();
  s.elements.push_back(rt_detail::make_isrc(map[*in_b], 0, 0.0));
  for (const std::size_t node : extra_nodes) {
    s.extra_elements.push_back(s.elements.size());
    s.elements.push_back(rt_detail::make_isrc(map[node], 0, 0.0));
  }
  return s;
}

// The same unknowns and every element of the same kind on the same nodes:
// the bound factorisation's pattern (which covers every position such
// elements can stamp) still fits.
bool same_pattern(const WholeEngine& engine, const Staged& s) noexcept {
  // Elements are compared position by position, so the same circuit elaborated in another order
  // counts as a new pattern. Differing values are allowed. The node table must match too, because
  // the path that relies on this keeps the engine's x and its numbering.
  const std::vector<Element>& old = engine.system.elements;
  if (!engine.newton.lu || s.n != engine.system.n || s.elements.size() != old.size() ||
      s.companions.size() != engine.companions.size() || s.table != engine.node_table)
    return false;
  for (std::size_t i = 0; i < old.size(); ++i)
    if (!rt_detail::same_kind_and_nodes(old[i], s.elements[i])) return false;
  return true;
}

}  // namespace

// Replaces the elements of a running engine, or fails and leaves it untouched. With an unchanged
// pattern, as after a mere value change, x, the factorisation and the capacitor histories live on;
// otherwise the Newton work is rebuilt and histories restart from the carried-over node voltages.
base::Status rt_build(WholeEngine& engine, const Circuit& circuit, const ElabParams& params) {
  auto staged = stage(engine, circuit, params);
  if (!staged) return staged.failure();
  Staged& s = *staged;

  if (same_pattern(engine, s)) {
    // Copying the histories lets the signal run on across the change; the values staged from g * v
    // would drop the capacitor currents.
    for (std::size_t k = 0; k < s.companions.size(); ++k)
      s.companions[k].history = engine.companions[k].history;
    engine.system.elements = std::move(s.elements);
    engine.companions = std::move(s.companions);
  } else {
    const std::size_t n = s.n;
    MnaSystem system = MnaSystem::from_elements(std::move(s.elements), n + 1);
    NewtonWork newton(n);
    // The caller's tolerance survives a rebuild; an unset or non-positive one becomes 1e-5.
    newton.tol = engine.newton.tol > 0.0 ? engine.newton.tol : 1e-5;
    newton.use_limit = true;
    std::vector<double> jm(n * n, 0.0), f(n, 0.0);
    newton_assemble(system, s.x, 1.0, jm, f);
    // Positions that are exactly zero at the operating point (a junction in
    // cut-off, an op-amp input inside its clamp) stay in the pattern.
    const std::vector<double> analysed = analysis_matrix(system.elements, n, jm);
    auto lu = FixedLu::analyse(analysed, n);
    if (!lu) return base::fail("FixedLu: singulárny Jacobián");
    newton.bind_lu(std::move(*lu), analysed);
    // Junction limiting compares against these voltages, so they must describe s.x before the
    // first iteration.
    element_voltages(system.elements, s.x, newton.limit_mem);

    // Committing starts here, after the last possible failure. s.x is copied into the other
    // vectors first and moved last.
    engine.system = std::move(system);
    engine.newton = std::move(newton);
    engine.companions = std::move(s.companions);
    engine.node_table = std::move(s.table);
    // rt_reset requires x_dc to be as long as x, hence the replacement when the number of unknowns
    // changes.
    if (engine.x_dc.size() != n) engine.x_dc = s.x;
    engine.x_prev = s.x;
    engine.x_saved = s.x;
    engine.x = std::move(s.x);
  }
  // Sized here because rt_step writes these entries by index and does not allocate them itself.
  engine.history_saved.assign(engine.companions.size(), 0.0);
  engine.extra_scales = params.extra_input_ohms;
  engine.input_ohms = params.input_ohms;
  engine.input_a = s.input_a;
  engine.input_b = s.input_b;
  engine.extra_elements = std::move(s.extra_elements);
  return {};
}

// Solves the operating point, then wraps it in an element-free engine so that rt_build can carry
// the voltages over like those of any earlier build. The two input sources alone make the element
// counts differ, so this first build takes the full path.
base::Result<WholeEngine> rt_build_from_dc(const Circuit& circuit, const ElabParams& params,
                                           double dt, double theta) {
  require(dt > 0.0 && std::isfinite(dt), "rt_build_from_dc: dt not positive and finite");
  require(theta > 0.0 && theta <= 1.0, "rt_build_from_dc: theta outside (0, 1]");
  auto dc = dc_operating_point(circuit, params, dt);
  if (!dc) return dc.failure();

  WholeEngine engine;
  engine.system = MnaSystem::from_elements({}, circuit.node_count);
  engine.newton = NewtonWork(engine.system.n);
  engine.x = dc->x;
  engine.x_prev = dc->x;
  engine.x_saved = dc->x;
  engine.x_dc = dc->x;
  engine.node_table.resize(circuit.node_count);
  // The DC solution is numbered by circuit node, so the identity table lets stage find node c at
  // x[c - 1].
  for (std::size_t c = 0; c < circuit.node_count; ++c) engine.node_table[c] = c;
  engine.node_names.insert(circuit.nodes.begin(), circuit.nodes.end());
  engine.dt = dt;
  engine.theta = theta;
  if (auto status = rt_build(engine, circuit, params); !status) return status.failure();
  // rt_build may have kept the old x_dc, so the reset point is set explicitly from the renumbered
  // solution.
  engine.x_dc = engine.x;
  engine.x_prev = engine.x;
  engine.x_saved = engine.x;
  return engine;
}

base::Result<WholeEngine> rt_new(const Circuit& circuit, const ElabParams& params, double dt) {
  // theta 0.5 is the trapezoidal rule; 1 would be backward Euler.
  return rt_build_from_dc(circuit, params, dt, 0.5);
}

// ---------------------------------------------------------------------------
// Step

namespace {

// Reads the current x, so it has to follow any change of x that should serve as the new limiting
// reference.
void refresh_limit_memory(WholeEngine& e) noexcept {
  element_voltages(e.system.elements, e.x, e.newton.limit_mem);
}

// Moves the capacitor histories past a solved step; x must hold that step's solution, and a second
// call would count the step twice.
void advance(WholeEngine& e) noexcept {
  companions_advance(e.system.elements, e.companions, e.x, e.theta);
}

void set_divisor(WholeEngine& e, std::uint64_t k) noexcept {
  companions_set_divisor(e.system.elements, e.companions, e.x, e.theta, k);
}

// Returns to the start of the sample. x is copied back first because the limiting memory is
// computed from it.
void restore(WholeEngine& e) noexcept {
  std::ranges::copy(e.x_saved, e.x.begin());
  refresh_limit_memory(e);
  companions_restore(e.system.elements, e.companions, e.history_saved);
}

// A line-search Newton over dt/k with at most `limit` iterations.
bool sub_step(WholeEngine& e, std::uint64_t k, std::uint64_t limit) noexcept {
  // The usual full step skips the conductance update; a divisor left over from a failed split is
  // put back to 1 here.
  if (k != 1 || !companions_at_full_step(e.system.elements, e.companions)) set_divisor(e, k);
  companions_load_sources(e.system.elements, e.companions);
  const NewtonStatus r = newton_line_search(e.system, e.x, 1.0, limit, e.max_step, e.newton);
  return r.ok() && r.converged;
}

// k sub-steps of dt/k, the companions advanced between them.
bool split_step(WholeEngine& e, std::uint64_t k) noexcept {
  restore(e);
  for (std::uint64_t s = 0; s < k; ++s) {
    // The last sub-step is not advanced here but by rt_step. For k = 4 that is three advances in
    // the loop and one after it.
    if (s > 0) {
      advance(e);
      refresh_limit_memory(e);
    }
    if (!sub_step(e, k, e.max_iterations)) return false;
  }
  return true;
}

// Turns a voltage behind a resistance into its equivalent current: 1 V over 100 ohms gives 0.01 A.
// An index out of range or an element that is not a current source is ignored.
void set_input(WholeEngine& e, std::size_t element, double value, double scale) noexcept {
  if (element < e.system.elements.size())
    if (double* i = rt_detail::isrc_current(e.system.elements[element])) *i = value / scale;
}

double largest_change(const WholeEngine& e) noexcept {
  double largest = 0.0;
  for (std::size_t j = 0; j < e.x.size(); ++j)
    largest = base::max_num(largest, std::abs(e.x[j] - e.x_saved[j]));
  return largest;
}

}  // namespace

// Measures against x_saved, the state at the start of the sample, and reports false when the
// change is infinite or NaN, even after a converged solve.
bool rt_max_change(WholeEngine& engine, bool advance_companions) noexcept {
  engine.last_change = largest_change(engine);
  if (advance_companions) advance(engine);
  return std::isfinite(engine.last_change);
}

bool rt_step(WholeEngine& e, double a, double b, std::span<const double> extras) noexcept {
  set_input(e, e.input_a, a, e.input_ohms);
  set_input(e, e.input_b, b, e.input_ohms);
  // Missing extra values count as 0, so a short span silences the remaining inputs.
  for (std::size_t k = 0; k < e.extra_elements.size(); ++k)
    set_input(e, e.extra_elements[k], k < extras.size() ? extras[k] : 0.0,
              k < e.extra_scales.size() ? e.extra_scales[k] : kDefaultScale);
  e.steps += 1;

  // Noise is drawn once per sample, ahead of the ladder, so retries do not draw again. 0.5 / dt is
  // the Nyquist bandwidth, 24 kHz at 48 kHz.
  if (e.noise_gain > 0.0) device_noise(e.system.elements, e.noise_seed, 0.5 / e.dt, e.noise_gain);

  // The snapshot and the limiting memory are taken before the prediction, so both describe the
  // last accepted solution rather than a guess.
  std::ranges::copy(e.x, e.x_saved.begin());
  for (std::size_t i = 0; i < e.companions.size(); ++i) e.history_saved[i] = e.companions[i].history;
  refresh_limit_memory(e);

  // Linear extrapolation: 1.0 followed by 1.2 starts Newton at 1.4. x_prev is overwritten just
  // after, once it has been read.
  if (e.predict)
    for (std::size_t j = 0; j < e.x.size(); ++j) e.x[j] = 2.0 * e.x[j] - e.x_prev[j];
  std::ranges::copy(e.x_saved, e.x_prev.begin());

  // the whole sample, from the prediction and then from the start with more iterations
  bool whole = sub_step(e, 1, e.max_iterations);
  if (!whole) {
    e.retries += 1;
    restore(e);
    whole = sub_step(e, 1, 2 * e.max_iterations);
  }
  if (whole) return rt_max_change(e, true);

  // halves, then quarters
  if (split_step(e, 2) || split_step(e, 4)) {
    // The final sub-step is advanced while the companions still hold the divided step; swapping
    // these two calls would advance it with full-step conductances.
    advance(e);
    set_divisor(e, 1);
    return rt_max_change(e, false);
  }

  // every attempt failed: the sample leaves the state as it found it
  restore(e);
  e.failures += 1;
  rt_max_change(e, false);
  return false;
}

// ---------------------------------------------------------------------------
// State and lookups

void rt_reset(WholeEngine& e) noexcept {
  require(e.x_dc.size() == e.x.size(), "rt_reset: DC solution of another size");
  std::ranges::copy(e.x_dc, e.x.begin());
  std::ranges::copy(e.x_dc, e.x_prev.begin());
  std::ranges::copy(e.x_dc, e.x_saved.begin());
  e.last_change = kInf;
  for (Companion& c : e.companions)
    c.history = c.g * (unknown_value(e.x_dc, c.a) - unknown_value(e.x_dc, c.b));
}

bool rt_all_finite(const WholeEngine& e) noexcept {
  return std::ranges::all_of(e.x, [](double v) { return std::isfinite(v); });
}

// Gives the circuit node number, not the compact unknown number.
std::optional<std::uint64_t> rt_node_number(const WholeEngine& e, std::string_view name) {
  const auto it = e.node_names.find(name);
  if (it == e.node_names.end()) return std::nullopt;
  return it->second;
}

// Ground, an unknown name and a node without an unknown all read as 0.0, so the result cannot tell
// them apart.
double rt_node_value(const WholeEngine& e, std::string_view name) noexcept {
  const auto it = e.node_names.find(name);
  if (it == e.node_names.end() || it->second >= e.node_table.size()) return 0.0;
  const auto u = e.node_table[it->second];
  return u && *u <= e.x.size() ? unknown_value(e.x, *u) : 0.0;
}

// When several names share a node, the first in map order wins; an unnamed node gives an empty
// string.
std::string rt_node_name(const WholeEngine& e, std::uint64_t node) {
  for (const auto& [name, number] : e.node_names)
    if (number == node) return name;
  return {};
}

std::string rt_unknown_name(const WholeEngine& e, std::uint64_t u) {
  for (std::size_t c = 0; c < e.node_table.size(); ++c)
    if (e.node_table[c] == u) return rt_node_name(e, c);
  return {};
}

// ---------------------------------------------------------------------------
// Diagnostics

LargestStep rt_largest_step(const WholeEngine& e) noexcept {
  const std::vector<double>& s = e.newton.scratch;
  if (s.empty()) return {};
  LargestStep out{1, base::max_num(0.0, std::abs(s[0]))};
  for (std::size_t j = 1; j < s.size(); ++j)
    if (std::abs(s[j]) > out.magnitude) out = {j + 1, std::abs(s[j])};
  return out;
}

// Compares the assembled Jacobian with forward differences, one column per unknown, and returns
// the worst relative mismatch with 1-based row and column. x itself is not moved.
JacobianCheck rt_check_jacobian(WholeEngine& e) {
  companions_load_sources(e.system.elements, e.companions);
  const std::size_t n = e.system.n;
  std::vector<double> jm(n * n, 0.0), f0(n, 0.0), scratch_jm(n * n), f1(n);
  newton_assemble(e.system, e.x, 1.0, jm, f0);
  std::vector<double> probe = e.x;
  JacobianCheck out;
  for (std::size_t i = 0; i < n; ++i) {
    // The step grows with the value, so it stays well above rounding: 1e-6 at 0 V, 1e-5 at 9 V.
    const double w = (std::abs(e.x[i]) + 1.0) * 1e-6;
    probe[i] = e.x[i] + w;
    std::ranges::fill(scratch_jm, 0.0);
    std::ranges::fill(f1, 0.0);
    newton_assemble(e.system, probe, 1.0, scratch_jm, f1);
    probe[i] = e.x[i];
    for (std::size_t j = 0; j < n; ++j) {
      const double numeric = (f1[j] - f0[j]) / w;
      const double analytic = jm[j * n + i];
      const double diff = std::abs(numeric - analytic);
      // Absolute differences up to 1e-7 pass as difference noise; the negated form skips NaN as
      // well.
      if (!(diff > 1e-7)) continue;
      const double rel =
          diff / base::max_num(base::max_num(std::abs(numeric), std::abs(analytic)), 1e-9);
      if (rel > out.worst) out = {rel, j + 1, i + 1, analytic, numeric};
    }
  }
  return out;
}

WholeBenchmark rt_benchmark(WholeEngine& e, std::uint64_t count) {
  using Clock = std::chrono::steady_clock;
  auto per_call_us = [count](Clock::duration d) {
    return count == 0 ? 0.0
                      : std::chrono::duration<double, std::micro>(d).count() /
                            static_cast<double>(count);
  };
  NewtonWork& w = e.newton;
  const std::size_t n = e.system.n;
  const auto t0 = Clock::now();
  for (std::uint64_t k = 0; k < count; ++k)
    assemble_with_pattern(e.system, e.x, 1.0, w.jm, w.f, w.pattern);
  const auto t1 = Clock::now();
  std::vector<double> jm(w.jm.size()), f(n);
  // Factorising overwrites its inputs, so each round copies the last assembled system afresh; the
  // copying is part of the measured time.
  for (std::uint64_t k = 0; k < count; ++k) {
    std::ranges::copy(w.jm, jm.begin());
    std::ranges::copy(w.f, f.begin());
    // without a factorisation the dense elimination is what Newton would run
    if (w.lu) {
      (void)w.lu->factor_solve(jm, f);
    } else {
      (void)dense_solve(jm, f, n);
    }
  }
  const auto t2 = Clock::now();
  return {per_call_us(t1 - t0), per_call_us(t2 - t1), n, w.pattern.size(),
          e.system.elements.size()};
}

// Without a factorisation same_pattern fails, so the next rt_build analyses the matrix anew.
void rt_drop_lu(WholeEngine& e) noexcept { e.newton.lu.reset(); }

}  // namespace solver
