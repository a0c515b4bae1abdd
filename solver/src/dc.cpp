/*
 * Finds DC operating points by two nested continuation methods. The inner one, source_stepping,
 * tries Newton at full sources and, if that does not converge, ramps the sources up from zero. The
 * outer one raises the op amp gain rung by rung, elaborating the circuit anew for each gain and
 * starting from the last solution that converged. dc_operating_point packs the result into a
 * transient simulation, while the other entry points return voltages by node name.
 */
#include "solver/dc.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/format.hpp"
#include "solver/elaborate.hpp"
#include "solver/newton.hpp"

namespace solver {
namespace {

// The gains of one gain-stepping run: the ladder up to the set gain, then the set gain.
template <class Step>
void for_each_gain(double set_gain, Step step) {
  // Rungs above set_gain are left out, so a small set_gain may be the only step. A rung equal to
  // it runs twice, the second time from its own solution if that converged.
  for (double g : OPAMP_GAIN_LADDER)
    if (!(g > set_gain)) step(g);
  step(set_gain);
}

void debug_line(const std::string& text) {
  // Setting the variable is enough; its value is not looked at.
  if (std::getenv("ZEL_VERBOSE") == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
}

DcNodeVoltages with_names(const Circuit& circuit, DcSolution x) {
  DcNodeVoltages out;
  out.by_name.reserve(circuit.nodes.size());
  // Ground has no entry in x, so node k is at k - 1. The names must be filled in before x is moved
  // away.
  for (const auto& [name, k] : circuit.nodes) out.by_name.emplace(name, k == 0 ? 0.0 : x[k - 1]);
  out.x = std::move(x);
  return out;
}

}  // namespace

base::Result<DcSolution> source_stepping(const MnaSystem& system,
                                         std::optional<std::span<const double>> x0) {
  DcSolution x = x0 ? DcSolution(x0->begin(), x0->end()) : DcSolution(system.n, 0.0);
  NewtonStatus direct = newton_verbose(system, x, 1.0, 300);
  // An error ends the search at once, whereas mere non-convergence leads on to the ramp.
  if (!direct.ok()) return base::fail(newton_error_text(*direct.error));
  if (direct.converged) return x;

  // Ramp the sources up from the zero state; the failed iterate plays no part.
  DcSolution good(system.n, 0.0);  // last converged state
  DcSolution trial;
  double lambda_good = 0.0, step = 0.1, lambda = 0.0;
  for (;;) {
    // The cap makes the last step land exactly on 1. If each solve converges, lambda runs 0.1,
    // 0.25, 0.475, 0.725, 0.975, 1.
    lambda = std::min(lambda + step, 1.0);
    trial = good;
    NewtonStatus s = newton_verbose(system, trial, lambda, 200);
    if (!s.ok()) return base::fail(newton_error_text(*s.error));
    if (s.converged) {
      good.swap(trial);
      lambda_good = lambda;
      step = std::min(1.5 * step, 0.25);
      if (lambda >= 1.0) return good;
      continue;
    }
    // Retry from the last converged state with half the step. Ten failures in a row from the start
    // take 0.1 below 1e-4 and give up.
    step /= 2;
    if (step < 1e-4) return base::fail(base::format("source stepping zlyhal pri λ={}", lambda_good));
    lambda = lambda_good;
  }
}

base::Result<TransientSim> dc_operating_point(const Circuit& circuit, const ElabParams& params,
                                              double dt) {
  // Elaborated at the set gain: these elements go into the simulation, while the loop below solves
  // its own stepped copies.
  auto out = elaborate(circuit, params, ElabMode::Engine);
  if (!out) return out.failure();

  std::optional<DcSolution> x;
  double solved_gain = 0.0;
  std::optional<std::string> error;  // elaboration errors end the run
  const double set_gain = params.opamp_gain;
  bool last_failed = false;
  for_each_gain(set_gain, [&](double g) {
    // for_each_gain cannot be stopped early, so the remaining steps return here after an
    // elaboration error.
    if (error) return;
    ElabParams stepped = params;
    stepped.opamp_gain = g;
    auto e = elaborate(circuit, stepped, ElabMode::Engine);
    if (!e) {
      error = e.error();
      return;
    }
    const MnaSystem system = MnaSystem::from_elements(std::move(e->elements), circuit.node_count);
    auto r = source_stepping(system, x ? std::optional<std::span<const double>>(*x) : std::nullopt);
    last_failed = !r;
    if (r) {
      x = std::move(*r);
      solved_gain = g;
    } else {
      // skipped: the next step starts from the last solution that converged
      debug_line(base::format("dc_operating_point: gain {}: {}\n", g, r.error()));
    }
  });
  if (error) return base::fail(*error);
  if (!x) return base::fail("DC štart transientu nekonvergoval");
  // The last step is the one at set_gain, so this flag means that x comes from an earlier rung.
  if (last_failed)
    debug_line(base::format("dc_operating_point: using the solution at gain {} instead of {}\n",
                            solved_gain, set_gain));

  const auto a = circuit.nodes.find(params.input_net_a);
  if (a == circuit.nodes.end()) return base::fail("model: vstup 1");
  const auto b = circuit.nodes.find(params.input_net_b);
  if (b == circuit.nodes.end()) return base::fail("model: vstup 2");

  TransientSim sim;
  sim.elements = std::move(out->elements);
  sim.capacitors = std::move(out->capacitors);
  sim.x = std::move(*x);
  // At a DC operating point no current flows through a capacitor, hence one zero for each.
  sim.cap_currents.assign(sim.capacitors.size(), 0.0);
  // Only the address is kept, so the caller's circuit must outlive the simulation.
  sim.circuit = &circuit;
  sim.input_a = a->second;
  sim.input_b = b->second;
  sim.dt = dt;
  sim.input_ohms = params.input_ohms;
  return sim;
}

base::Result<DcNodeVoltages> dc_node_voltages(const Circuit& circuit, const ElabParams& params,
                                              std::optional<std::span<const double>> x0) {
  auto e = elaborate(circuit, params, ElabMode::Dc);
  if (!e) return e.failure();
  const MnaSystem system = MnaSystem::from_elements(std::move(e->elements), circuit.node_count);
  auto x = source_stepping(system, x0);
  if (!x) return x.failure();
  return with_names(circuit, std::move(*x));
}

base::Result<DcNodeVoltages> dc_by_gain_stepping(const Circuit& circuit, const ElabParams& params,
                                                 std::optional<std::span<const double>> x0) {
  // The start vector only seeds the first step: when no step converges it is
  // no operating point and must not come back as one.
  std::optional<DcSolution> x;
  std::string last_error;
  for_each_gain(params.opamp_gain, [&](double g) {
    ElabParams stepped = params;
    stepped.opamp_gain = g;
    // Until a step converges, each one starts from x0, or from zero if there is none. Elaboration
    // errors count as a failed step here and do not end the run.
    auto r = dc_node_voltages(circuit, stepped, x ? std::optional<std::span<const double>>(*x) : x0);
    if (r) {
      x = std::move(r->x);
    } else {
      last_error = base::format("gain {}: {}", g, r.error());
    }
  });
  // Reached with no solution only if the step at set_gain failed too, so last_error describes that
  // step.
  if (!x) return base::fail(last_error);
  return with_names(circuit, std::move(*x));
}

}  // namespace solver
