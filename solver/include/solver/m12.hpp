#pragma once
// The product's channel circuit: balanced receiver, ten-band octave graphic
// equalizer (the corrector) and level / balanced output stage, stored as one
// netlist (solver/data/m12/) and run as three sections. This module builds
// each section's ElabParams, its block table, and the setters the plug-in
// uses for faders, equalizer switch, level and the band capacitors'
// pre-warp for the internal rate.
//
// Calling order: m12_new(section), m12_set_caps(rate), the section's setters,
// then m12_block_specs(section) for the engine build or update.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "solver/elab_params.hpp"
#include "solver/rt_blocks_spec.hpp"

namespace solver {

enum class ChannelSection : std::uint8_t {
  Input = 0,      // balanced input to m12_input_net(); driven with +u/2, -u/2
  Corrector = 1,  // equalizer network to m12_corrector_net(); linearised, then modal
  Output = 2,     // level and balanced output between m12_out_plus_net() and m12_out_minus_net()
};
inline constexpr std::size_t kChannelSectionCount = 3;

inline constexpr std::size_t kBandCount = 10;
inline constexpr std::size_t kBandCapacitorCount = 27;
// Band centres (Hz), 31.5 Hz band first.
inline constexpr std::array<double, kBandCount> kBandCentres = {31.5, 63,   125,  250,  500,
                                                                 1000, 2000, 4000, 8000, 16000};
// Band of each band capacitor, in the order of m12_band_capacitors().
inline constexpr std::array<std::uint8_t, kBandCapacitorCount> kBandOfCapacitor = {
    0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9};
// Nominal value (F) of each band capacitor.
inline constexpr std::array<double, kBandCapacitorCount> kBandCapacitorNominal = {
    3.3e-7, 3.3e-7, 1.5e-7, 1.5e-8, 1.5e-7, 6.8e-8, 1.5e-8, 6.8e-8, 3.3e-8,
    1e-8,   4.7e-8, 1e-8,   1e-8,   2.2e-8, 1e-8,   1e-8,   4.7e-9, 4.7e-10,
    4.7e-9, 2.2e-9, 3.3e-10, 2.2e-9, 1e-9,  2.2e-10, 1e-9,  6.8e-10, 6.8e-10};

// Common settings of every section: rails at +/-15 V, two-stage op-amps
// (the corrector's without limits), faders at 0.5, level at its default,
// equalizer in.
ElabParams m12_base();
// m12_base plus the section's left-out parts, inputs and frozen transistors.
ElabParams m12_new(ChannelSection section);

// Wiper position of a fader value x (clamped to 0..1): the wiper stays
// 35/47000 of the track away from either end.
double m12_fader_position(double x) noexcept;
// band 0..9; x = (gain dB + 15) / 30.
void m12_set_fader(ElabParams& params, std::size_t band, double x);
// x = 1 - level.
void m12_set_level_pot(ElabParams& params, double x);
// 1 = equalizer in, 0 = bypassed.
void m12_set_switch(ElabParams& params, std::uint8_t position);
// The 27 band capacitors pre-warped for internal rate fs (Hz): the
// trapezoidal rule then puts every band's resonance exactly on its centre.
void m12_set_caps(ElabParams& params, double fs);

// The section's one-block table (built on first use, shared read-only).
const std::vector<BlockSpec>& m12_block_specs(ChannelSection section);
// The whole channel as one table of three blocks.
const std::vector<BlockSpec>& m12_three_block_specs();
// Sorted references of the parts the section leaves out (computed once).
const std::vector<std::string>& m12_section_parts(ChannelSection section);

// The channel netlist text.
const std::string& m12_netlist();

// Where the sections end.
const std::string& m12_input_net();
const std::string& m12_corrector_net();
const std::string& m12_out_plus_net();
const std::string& m12_out_minus_net();
// Stored names and lists of the module.
const std::vector<std::string>& m12_input_bjts();
const std::vector<std::string>& m12_band_faders();
const std::vector<std::string>& m12_band_capacitors();
const std::vector<std::string>& m12_unlimited_opamps();
const std::vector<std::string>& m12_input_block_nets();
const std::vector<std::string>& m12_corrector_block_nets();
const std::vector<std::string>& m12_output_block_nets();
const std::vector<LoadSpec>& m12_corrector_loads();
const std::string& m12_eq_switch();
const std::string& m12_level_pot();
const std::vector<std::string>& m12_variant_left_out_a();
const std::vector<std::string>& m12_variant_left_out_b();
const std::vector<std::string>& m12_variant_bjts();

// An unbalanced-insert variant of the circuit (single-ended output, a
// ground-sense input in place of the second follower); nothing in the
// plug-in uses it.
ElabParams m12_variant_params();

}  // namespace solver
