#pragma once
// The channel circuit on the block engine, for tests and the response tool:
// section records for a rate and a setting, engine builds, the corrector's
// linearised and modal models, and the frequency response of a modal model.
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>

#include "base/result.hpp"
#include "solver/circuit.hpp"
#include "solver/m12.hpp"
#include "solver/modal.hpp"
#include "solver/model_module.hpp"
#include "solver/rt_blocks.hpp"
#include "solver/rt_linearise.hpp"
#include "solver/rt_update.hpp"
#include "solver/state_space.hpp"

namespace m12_test {

using cplx = std::complex<double>;
using Faders = std::array<double, solver::kBandCount>;

// The internal rates the channel runs at (Hz).
inline constexpr std::array<double, 8> kInternalRates = {44100.0, 48000.0,  64000.0,  88200.0,
                                                         96000.0, 128000.0, 176400.0, 192000.0};
inline constexpr double kDefaultLevel = 0.4872;
// Volts of circuit input per unit of host sample.
inline constexpr double kCircuitScale = 11.233724381389269;
// The level control's taper (dB) at levels 1, 0.95, ..., 0: the table plus
// its offset, which puts 0 dB near the default level.
inline constexpr std::array<double, 21> kLevelTaperDb = [] {
  constexpr float table[] = {13.89f, 11.68f, 9.78f, 8.09f, 6.55f, 5.11f, 3.76f, 2.46f, 1.20f, -0.03f, -1.26f,
                             -2.48f, -3.71f, -4.97f, -6.26f, -7.61f, -9.05f, -10.58f, -12.27f, -14.16f, -16.35f};
  std::array<double, 21> db{};
  for (std::size_t i = 0; i < db.size(); ++i) db[i] = static_cast<double>(table[i] + 1.5723195f);
  return db;
}();

inline Faders flat_faders() {
  Faders f;
  f.fill(0.5);
  return f;
}

inline const solver::Circuit& channel_circuit() {
  static const solver::Circuit c = solver::netlist_to_circuit(solver::parse_stored_netlist(solver::m12_netlist()));
  return c;
}

struct Setting {
  Faders faders = flat_faders();
  std::uint8_t eq_switch = 1;
  double level = kDefaultLevel;
  bool full_bjts = false;  // input followers with their full model instead of frozen
};

// A section's record at internal rate fs, as the plug-in makes it.
inline solver::ElabParams section_params(solver::ChannelSection section, double fs, const Setting& s) {
  solver::ElabParams p = solver::m12_new(section);
  solver::m12_set_caps(p, fs);
  for (std::size_t k = 0; k < solver::kBandCount; ++k) solver::m12_set_fader(p, k, s.faders[k]);
  solver::m12_set_switch(p, s.eq_switch);
  solver::m12_set_level_pot(p, 1.0 - s.level);
  if (s.full_bjts) p.frozen_parts.clear();
  return p;
}

inline base::Result<solver::BlockEngine> build_section(solver::ChannelSection section, double fs, const Setting& s) {
  return solver::rt_blocks_new(channel_circuit(), section_params(section, fs, s), solver::m12_block_specs(section),
                               1.0 / fs);
}

inline std::uint64_t node_or_zero(const solver::BlockEngine& e, const std::string& net) {
  return solver::rt_blocks_node_index(e, net).value_or(0);
}

// The corrector at one setting: its engine's linearisation with the end net
// as output, the modal model built from it and the impulse check of the two.
struct CorrectorFit {
  solver::StateSpaceModel system;
  solver::ModalModel modal;
  solver::ImpulseCheck check;
};

// Linearises a corrector engine at its end net and fits the modal model;
// impulse_samples 0 skips the impulse check.
inline base::Result<CorrectorFit> fit_engine(const solver::BlockEngine& engine, std::size_t impulse_samples = 256) {
  const auto out = solver::rt_blocks_node_index(engine, solver::m12_corrector_net());
  if (!out) return base::fail("no corrector end net");
  auto system = solver::rt_blocks_linearise(engine, *out);
  if (!system) return system.failure();
  auto modal = solver::modal_build(*system, 1e-9);
  if (!modal) return modal.failure();
  const solver::ImpulseCheck check =
      impulse_samples > 0 ? solver::modal_impulse_check(*modal, *system, impulse_samples) : solver::ImpulseCheck{};
  return CorrectorFit{std::move(*system), std::move(*modal), check};
}

// A fresh engine for the setting, then the fit.
inline base::Result<CorrectorFit> fit_corrector(double fs, const Setting& s) {
  auto engine = build_section(solver::ChannelSection::Corrector, fs, s);
  if (!engine) return engine.failure();
  return fit_engine(*engine);
}

// The refit's road: one corrector engine per rate, updated in place for
// every setting.
class CorrectorFitter {
 public:
  static base::Result<CorrectorFitter> make(double fs) {
    auto engine = build_section(solver::ChannelSection::Corrector, fs, {});
    if (!engine) return engine.failure();
    return CorrectorFitter(fs, std::move(*engine));
  }

  base::Result<CorrectorFit> fit(const Setting& s, std::size_t impulse_samples = 256) {
    auto ok = solver::rt_blocks_update(engine_, channel_circuit(),
                                       section_params(solver::ChannelSection::Corrector, fs_, s),
                                       solver::m12_block_specs(solver::ChannelSection::Corrector));
    if (!ok) return ok.failure();
    return fit_engine(engine_, impulse_samples);
  }

 private:
  CorrectorFitter(double fs, solver::BlockEngine engine) : fs_(fs), engine_(std::move(engine)) {}
  double fs_;
  solver::BlockEngine engine_;
};

// The three sections stepped as the channel steps them: the input section
// driven balanced (+u/2, -u/2), the corrector (here on its own engine) from
// the input section's end less its DC value, the output section from the
// corrector's end less its DC value; the output is out+ - out- less its DC.
struct ChannelChain {
  solver::BlockEngine input, corrector, output;
  std::uint64_t en = 0, sw = 0, out_p = 0, out_m = 0;
  double en_dc = 0.0, sw_dc = 0.0, out_offset = 0.0;

  static base::Result<ChannelChain> build(double fs, const Setting& s) {
    ChannelChain c;
    for (auto [engine, section] : {std::pair{&c.input, solver::ChannelSection::Input},
                                   std::pair{&c.corrector, solver::ChannelSection::Corrector},
                                   std::pair{&c.output, solver::ChannelSection::Output}}) {
      auto e = build_section(section, fs, s);
      if (!e) return e.failure();
      *engine = std::move(*e);
    }
    c.en = node_or_zero(c.input, solver::m12_input_net());
    c.sw = node_or_zero(c.corrector, solver::m12_corrector_net());
    c.out_p = node_or_zero(c.output, solver::m12_out_plus_net());
    c.out_m = node_or_zero(c.output, solver::m12_out_minus_net());
    if (c.en == 0 || c.sw == 0 || c.out_p == 0 || c.out_m == 0) return base::fail("an end net is missing");
    c.en_dc = c.input.x[c.en];
    c.sw_dc = c.corrector.x[c.sw];
    c.out_offset = c.output.x[c.out_p] - c.output.x[c.out_m];
    return c;
  }

  // One internal sample; u: input volts (differential).
  double step(double u) noexcept {
    solver::rt_blocks_step_ab(input, 0.5 * u, -0.5 * u);
    solver::rt_blocks_step_ab(corrector, input.x[en] - en_dc, 0.0);
    solver::rt_blocks_step_ab(output, corrector.x[sw] - sw_dc, 0.0);
    return output.x[out_p] - output.x[out_m] - out_offset;
  }
};

// Gain and phase at f of a system stepped by `step` (volts in, volts out):
// a sine of `amplitude` volts, `settle` samples, then the fundamental over
// `window` samples, which must hold a whole number of periods.
template <class Step>
cplx sine_gain(Step&& step, double f, double fs, std::size_t settle, std::size_t window, double amplitude = 1.0) {
  const double w = 2.0 * std::numbers::pi * f / fs;
  double s_sum = 0.0, c_sum = 0.0;
  for (std::size_t i = 0; i < settle + window; ++i) {
    const double phase = w * static_cast<double>(i);
    const double y = step(amplitude * std::sin(phase));
    if (i >= settle) {
      s_sum += y * std::sin(phase);
      c_sum += y * std::cos(phase);
    }
  }
  return cplx(s_sum, c_sum) * (2.0 / (static_cast<double>(window) * amplitude));
}

// H(e^{j 2 pi f / fs}) of a modal model: every kept section in closed form.
inline cplx modal_response(const solver::ModalModel& m, double f, double fs) {
  const cplx z = std::polar(1.0, 2.0 * std::numbers::pi * f / fs);
  cplx h = m.d;
  for (const solver::RealMode& r : m.real_modes) h += r.c * r.b / (z - r.lambda);
  for (const solver::ComplexMode& c : m.complex_modes) {
    // (z I - [re im; -im re])^-1 = [z-re im; -im z-re] / ((z-re)^2 + im^2)
    const cplx w = z - c.re;
    const cplx num = c.c1 * (w * c.b1 + c.im * c.b2) + c.c2 * (-c.im * c.b1 + w * c.b2);
    h += num / (w * w + c.im * c.im);
  }
  return h;
}

inline double gain_db(cplx h) { return 20.0 * std::log10(std::abs(h)); }

}  // namespace m12_test
