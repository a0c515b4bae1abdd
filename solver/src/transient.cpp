// The transient simulator: every step builds the whole circuit with its
// capacitor companions afresh and runs the allocating Newton ladder on it.
// Build-time tool, never on the audio path.
#include "solver/transient.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "rt_blocks_elements.hpp"
#include "solver/assembly.hpp"
#include "solver/internal_error.hpp"
#include "solver/newton.hpp"

namespace solver {
namespace {

constexpr std::uint64_t kNewtonIterations = 120;
constexpr std::uint8_t kMaxHalvings = 6;

double node_value(const TransientSim& sim, NodeId node) noexcept {
  return node == 0 || node > sim.x.size() ? 0.0 : sim.x[node - 1];
}

// The circuit's elements plus the input currents (input b only when given)
// and one companion per capacitor: g = c·scale with the history current
// g·v, plus the capacitor's present current for the trapezoidal form.
std::vector<Element> stepped_elements(const TransientSim& sim, double ua, std::optional<double> ub,
                                      double scale, bool trapezoidal) {
  std::vector<Element> elements = sim.elements;
  elements.reserve(elements.size() + 2 + 2 * sim.capacitors.size());
  elements.push_back(rt_detail::make_isrc(sim.input_a, 0, ua / sim.input_ohms));
  if (ub) elements.push_back(rt_detail::make_isrc(sim.input_b, 0, *ub / sim.input_ohms));
  for (std::size_t i = 0; i < sim.capacitors.size(); ++i) {
    const CapEntry& cap = sim.capacitors[i];
    const double g = scale * cap.c;
    const double v = node_value(sim, cap.a) - node_value(sim, cap.b);
    const double current = i < sim.cap_currents.size() ? sim.cap_currents[i] : 0.0;
    const double history = trapezoidal ? g * v + current : g * v;
    elements.push_back(rt_detail::make_resistor(cap.a, cap.b, g));
    elements.push_back(rt_detail::make_isrc(cap.a, cap.b, history));
  }
  return elements;
}

std::size_t node_count(const TransientSim& sim) { return sim.x.size() + 1; }

// The step and its halvings; a failure leaves x after the last sub-step
// that succeeded (the caller restores it).
base::Status step_halving(TransientSim& sim, double ua, double ub, double h, std::uint8_t depth) {
  const MnaSystem system =
      MnaSystem::from_elements(stepped_elements(sim, ua, ub, 1.0 / h, false), node_count(sim));
  auto r = newton_solve_alloc(system, sim.x, kNewtonIterations);
  if (r) {
    sim.x = std::move(*r);
    return {};
  }
  if (depth >= kMaxHalvings) return base::fail("transient krok nekonverguje: " + r.error());
  const double half = h / 2.0;
  const auto depth_next = static_cast<std::uint8_t>(depth + 1);
  if (auto first = step_halving(sim, ua, ub, half, depth_next); !first) return first;
  return step_halving(sim, ua, ub, half, depth_next);
}

// Name of node k: the first in byte order of the names numbered k, or empty.
std::string node_name(const Circuit* circuit, std::size_t k) {
  std::string best;
  bool found = false;
  if (circuit)
    for (const auto& [name, number] : circuit->nodes)
      if (number == k && (!found || name < best)) {
        best = name;
        found = true;
      }
  return best;
}

}  // namespace

base::Status transient_step(TransientSim& sim, double ua, double ub, double h,
                            std::uint8_t depth) {
  require(h > 0.0, "transient_step: step not positive");
  // A failed step must not leave the state part-way through the interval.
  std::vector<double> start = sim.x;
  auto status = step_halving(sim, ua, ub, h, depth);
  if (!status) sim.x = std::move(start);
  return status;
}

base::Status transient_step_single(TransientSim& sim, double u) {
  return transient_step(sim, u, 0.0, sim.dt, 0);
}

base::Status transient_step_balanced(TransientSim& sim, double u) {
  return transient_step(sim, u / 2.0, -u / 2.0, sim.dt, 0);
}

std::string debug_step_report(const TransientSim& sim, double u) {
  const MnaSystem system = MnaSystem::from_elements(
      stepped_elements(sim, u, std::nullopt, 2.0 / sim.dt, true), node_count(sim));
  const auto r = newton_solve_alloc(system, sim.x, kNewtonIterations);
  if (r) return "debug_step: OK\n";

  std::string out = base::format("debug_step: {}\n", r.error());
  const std::vector<double> f = residual_at(system, sim.x);
  std::vector<std::size_t> order(f.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // largest magnitude first; NaN residuals lead (they are the worst), ties by index
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    const bool ni = std::isnan(f[i]), nj = std::isnan(f[j]);
    if (ni || nj) return ni && !nj;
    return std::abs(f[i]) > std::abs(f[j]);
  });
  const std::size_t shown = std::min<std::size_t>(6, order.size());
  for (std::size_t k = 0; k < shown; ++k) {
    const std::size_t j = order[k];
    out += base::format("  uzol {}: f={:.3e} A, v={:.3}\n", node_name(sim.circuit, j + 1), f[j],
                        sim.x[j]);
  }
  return out;
}

void debug_step(const TransientSim& sim, double u) {
  const std::string text = debug_step_report(sim, u);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

double transient_probe(const TransientSim& sim, std::string_view name) {
  if (!sim.circuit) return 0.0;
  const auto it = sim.circuit->nodes.find(std::string(name));
  return it == sim.circuit->nodes.end() ? 0.0 : node_value(sim, it->second);
}

}  // namespace solver
