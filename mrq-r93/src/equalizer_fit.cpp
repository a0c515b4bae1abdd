/*
 * Turns the equalizer settings into a linear modal model of the corrector section. The settings go
 * into a set of circuit parameters, a block engine is built or updated from them, and its
 * linearisation is reduced to modes and checked against the original system by impulse response.
 * RefitSolver keeps the circuit and engine between calls, so a further fit at the same rate only
 * updates values; one solver must therefore not serve two fits at once.
 */
#include "mrq_r93/equalizer_fit.hpp"

#include <cstdlib>

#include "base/format.hpp"
#include "base/num.hpp"
#include "solver/netlist.hpp"
#include "solver/rt_linearise.hpp"
#include "solver/rt_update.hpp"

namespace mrq {

using solver::ChannelSection;

base::Result<solver::Circuit> channel_kernel_from_template() {
  auto netlist = solver::parse_kicad_netlist(solver::m12_netlist());
  if (!netlist) return netlist.failure();
  return solver::netlist_to_circuit(std::move(*netlist));
}

solver::ElabParams new_channel_kernel(ChannelSection section, double internal_rate) {
  solver::ElabParams p = solver::m12_new(section);
  solver::m12_set_caps(p, internal_rate);
  // Only the presence of the variable counts, and it is read for each new kernel, whatever the
  // section. Engines already built keep their parameters.
  if (std::getenv("MRQ_SLEDOVACE_PLNE") != nullptr) p.frozen_parts.clear();
  return p;
}

solver::ElabParams clone_channel_kernel(const solver::ElabParams& params) { return params; }

// Holds only the circuit at first; the engine comes with the first fit, when the rate is known.
base::Result<RefitSolver> new_refit_solver() {
  auto circuit = channel_kernel_from_template();
  if (!circuit) return circuit.failure();
  RefitSolver s;
  s.circuit = std::move(*circuit);
  return s;
}

bool fit_accepted(double largest_difference, double largest_reference) noexcept {
  // The floor keeps a silent reference from dividing by zero: a difference of 1e-12 against 0
  // counts as 1e-12 / 1e-9 = 1e-3.
  const double relative = largest_difference / base::max_num(largest_reference, 1e-9);
  return relative <= kFitTolerance;  // false for NaN
}

base::Result<CorrectorModel> build_corrector_model(RefitSolver& solver, const RefitRequest& request) {
  const double rate = request.rate;
  solver::ElabParams k = new_channel_kernel(ChannelSection::Corrector, rate);
  for (std::size_t i = 0; i < kChannelBands; ++i) {
    // Maps -15 .. +15 dB to a fader position of 0 .. 1: 0 dB gives 0.5 and 6 dB gives 0.7. Gains
    // beyond the range are held at its ends.
    const double x = base::clamp_keep_nan((static_cast<double>(request.settings.band_gain_db[i]) + 15.0) / 30.0, 0.0, 1.0);
    solver::m12_set_fader(k, i, x);
  }
  solver::m12_set_switch(k, request.settings.eq_on ? 1 : 0);
  const auto& specs = solver::m12_block_specs(ChannelSection::Corrector);

  // build on first use or at a new rate, else update in place
  if (!solver.engine || !(rate == solver.rate)) {
    auto engine = solver::rt_blocks_new(solver.circuit, k, specs, 1.0 / rate);
    if (!engine) return engine.failure();
    const auto sw = solver::rt_blocks_node_index(*engine, solver::m12_corrector_net());
    if (!sw) return base::fail("model: sw");
    // Stored only after both steps have succeeded, so a failed build leaves the former engine with
    // its own rate and index.
    solver.sw_index = *sw;
    solver.engine = std::move(*engine);
    solver.rate = rate;
  } else {
    const auto updated = solver::rt_blocks_update(*solver.engine, solver.circuit, k, specs);
    if (!updated) return updated.failure();
  }

  const auto ss = solver::rt_blocks_linearise(*solver.engine, solver.sw_index);
  if (!ss) return base::fail("korektor nie je lineárny");
  auto model = solver::modal_build(*ss, 1e-9);
  if (!model) return model.failure();
  // Compares the modal form with the system it came from, so that a poor decomposition is returned
  // as an error and not installed.
  const solver::ImpulseCheck check = solver::modal_impulse_check(*model, *ss, kFitCheckSamples);
  if (!fit_accepted(check.largest_difference, check.largest_reference))
    return base::fail(base::format("modálny model nesedí so sústavou ({:.2e} / {:.2e})", check.largest_difference,
                                   check.largest_reference));
  return std::move(*model);
}

}  // namespace mrq
