/*
 * Builds the parameter records and block tables for a channel solved either as three chained
 * sections or as one table of three blocks. Names of nets and parts come from stored texts, read
 * at first use and kept in statics that the tables and records draw on. m12_new starts from
 * m12_base, excludes the parts computed for the section and sets where the section is driven; the
 * setters then change faders, switch and capacitors in such a record. m12_variant_params builds a
 * separate record from its own base and lists.
 */
#include "solver/m12.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

#include "solver/hidden.hpp"
#include "solver/model_module.hpp"

namespace solver {
namespace {

constexpr std::string_view kNames = "m12/names.txt";
constexpr double kCorrectorLoadOhms = 30000.0;
constexpr double kChainInputOhms = 0.01;  // a later section is driven at the previous one's end
constexpr double kRailVolts = 15.0;
// The fader law applied to 1 - 0.4872, the default level.
constexpr double kDefaultLevelPosition = 0.5127809361702128;
// Wiper travel: 35 ohm short of either end of a 47 kohm track.
constexpr double kWiperMin = 35.0 / 47000.0;
// The span takes 35 ohm off both ends, so positions run from about 0.000745 to 0.999255.
constexpr double kWiperSpan = 1.0 - 70.0 / 47000.0;


// The enumerator values must follow the order Input, Corrector, Output, because m12_block_specs
// fills its array in that order.
std::size_t index_of(ChannelSection section) noexcept { return static_cast<std::size_t>(section); }

// Variant preset: potentiometers of [variant_pots] and their positions.
constexpr std::array<double, 5> kVariantPotPositions = {0.455, 0.98, 0.55, 0.46, 0.44397};

const std::vector<std::string>& variant_pots() {
  static const std::vector<std::string> names = hidden_list(kNames, "variant_pots");
  return names;
}
const std::string& variant_extra_input() {
  static const std::string name = hidden_name(kNames, "variant_extra_input");
  return name;
}

// Adds to the potentiometers that make() supplies instead of clearing them as m12_base does. The
// gain set here is replaced in m12_variant_params.
ElabParams variant_base() {
  ElabParams p = ElabParams::make();
  p.opamp_gain = 3000.0;
  const auto& pots = variant_pots();
  assert(pots.size() == kVariantPotPositions.size() && "m12: variant potentiometer list");
  // Bounded by both lengths because the assert is gone in release builds; a shorter list then sets
  // only the pairs that exist.
  for (std::size_t i = 0; i < pots.size() && i < kVariantPotPositions.size(); ++i)
    p.pots[pots[i]] = kVariantPotPositions[i];
  return p;
}

// Corrector and Output also pass the net where the section before them ends, since they are driven
// there.
std::vector<BlockSpec> build_section_table(ChannelSection section) {
  switch (section) {
    case ChannelSection::Input:
      return {block_spec(channel_input_block(), m12_input_block_nets())};
    case ChannelSection::Corrector:
      return {block_spec(channel_corrector_block(), names_with_hidden(m12_input_net(), m12_corrector_block_nets()),
                         m12_corrector_loads())};
    case ChannelSection::Output:
      return {block_spec(channel_output_block(), names_with_hidden(m12_corrector_net(), m12_output_block_nets()))};
  }
  return {};
}

// Parses the netlist anew on each call, which is why m12_section_parts keeps the results. The list
// ends up in the excluded parts of the section's record.
std::vector<std::string> build_section_parts(ChannelSection section) {
  const Netlist netlist = parse_stored_netlist(m12_netlist());
  const std::string common[] = {channel_rail_positive(), channel_rail_negative(), channel_common_net()};
  return section_parts(netlist, common, m12_block_specs(section));
}

}  // namespace

// --- stored texts -------------------------------------------------------------

const std::string& m12_netlist() {
  static const std::string text = hidden_netlist("m12/channel.net");
  return text;
}
const std::string& m12_input_net() {
  static const std::string name = hidden_name(kNames, "input_end_net");
  return name;
}
const std::string& m12_corrector_net() {
  static const std::string name = hidden_name(kNames, "corrector_end_net");
  return name;
}
const std::string& m12_out_plus_net() { return channel_out_plus_net(); }
const std::string& m12_out_minus_net() { return channel_out_minus_net(); }
const std::string& m12_eq_switch() { return channel_eq_switch(); }
const std::string& m12_level_pot() {
  static const std::string name = hidden_name(kNames, "level_pot");
  return name;
}

const std::vector<std::string>& m12_input_bjts() {
  static const std::vector<std::string> names = hidden_list(kNames, "input_bjts");
  return names;
}
const std::vector<std::string>& m12_band_faders() {
  static const std::vector<std::string> names = hidden_list(kNames, "band_faders");
  return names;
}
const std::vector<std::string>& m12_band_capacitors() {
  static const std::vector<std::string> names = hidden_list(kNames, "band_capacitors");
  return names;
}
const std::vector<std::string>& m12_unlimited_opamps() {
  static const std::vector<std::string> names = hidden_list(kNames, "unlimited_opamps");
  return names;
}
const std::vector<std::string>& m12_input_block_nets() {
  static const std::vector<std::string> names = hidden_list(kNames, "input_block_nets");
  return names;
}
const std::vector<std::string>& m12_corrector_block_nets() {
  static const std::vector<std::string> names = hidden_list(kNames, "corrector_block_nets");
  return names;
}
const std::vector<std::string>& m12_output_block_nets() {
  static const std::vector<std::string> names = hidden_list(kNames, "output_block_nets");
  return names;
}
const std::vector<LoadSpec>& m12_corrector_loads() {
  static const std::vector<LoadSpec> loads = {LoadSpec{m12_corrector_net(), kCorrectorLoadOhms, {}}};
  return loads;
}
const std::vector<std::string>& m12_variant_left_out_a() {
  static const std::vector<std::string> names = hidden_list(kNames, "variant_left_out_a");
  return names;
}
const std::vector<std::string>& m12_variant_left_out_b() {
  static const std::vector<std::string> names = hidden_list(kNames, "variant_left_out_b");
  return names;
}
const std::vector<std::string>& m12_variant_bjts() {
  static const std::vector<std::string> names = hidden_list(kNames, "variant_bjts");
  return names;
}

// --- tables -------------------------------------------------------------------

const std::vector<BlockSpec>& m12_block_specs(ChannelSection section) {
  // The first call builds all three tables, whichever section it asks for.
  static const std::array<std::vector<BlockSpec>, kChannelSectionCount> tables = {
      build_section_table(ChannelSection::Input), build_section_table(ChannelSection::Corrector),
      build_section_table(ChannelSection::Output)};
  return tables[index_of(section)];
}

// Here the blocks are listed together, so the Corrector and Output entries leave out the preceding
// end net that the section tables add.
const std::vector<BlockSpec>& m12_three_block_specs() {
  static const std::vector<BlockSpec> table = {
      block_spec(channel_input_block(), m12_input_block_nets()),
      block_spec(channel_corrector_block(), m12_corrector_block_nets(), m12_corrector_loads()),
      block_spec(channel_output_block(), m12_output_block_nets())};
  return table;
}

// One static per section, so that a section's list is computed only when asked for.
const std::vector<std::string>& m12_section_parts(ChannelSection section) {
  switch (section) {
    case ChannelSection::Input: {
      static const std::vector<std::string> parts = build_section_parts(ChannelSection::Input);
      return parts;
    }
    case ChannelSection::Corrector: {
      static const std::vector<std::string> parts = build_section_parts(ChannelSection::Corrector);
      return parts;
    }
    // Output shares the code after the switch, so a return exists on every path.
    case ChannelSection::Output:
      break;
  }
  static const std::vector<std::string> parts = build_section_parts(ChannelSection::Output);
  return parts;
}

// --- parameter records ----------------------------------------------------------

ElabParams m12_base() {
  ElabParams p = ElabParams::make();
  // The maps and the list of shorted capacitors from make() are emptied first, so that only the
  // entries set below remain.
  p.pots.clear();
  p.switches.clear();
  p.dc_shorted_caps.clear();
  p.input_net_a = channel_input_1_net();
  p.input_net_b = channel_input_2_net();
  p.rails = {{channel_rail_positive(), kRailVolts}, {channel_rail_negative(), -kRailVolts}};
  p.opamp_gain = 200000.0;
  p.two_stage_opamps = true;
  p.diode_rs = 0.66;
  p.seed = 0;
  p.sw_topology = true;
  // The bands start at the middle of the wiper travel, which m12_fader_position also gives for
  // 0.5.
  for (const std::string& fader : m12_band_faders()) p.pots[fader] = 0.5;
  p.pots[m12_level_pot()] = kDefaultLevelPosition;
  p.switches[m12_eq_switch()] = 1;
  p.ideal_opamps = m12_unlimited_opamps();
  // Built now, on the thread that builds the channel, so that later users
  // (the audio thread among them) find them ready.
  m12_band_capacitors();
  m12_three_block_specs();
  // One section is enough to have the tables of all three ready.
  m12_block_specs(ChannelSection::Output);
  return p;
}

// The Input section keeps the input nets from m12_base. The other two are driven at the end net of
// the section before, through kChainInputOhms.
ElabParams m12_new(ChannelSection section) {
  ElabParams p = m12_base();
  p.excluded = m12_section_parts(section);
  switch (section) {
    case ChannelSection::Input:
      p.frozen_parts = m12_input_bjts();
      break;
    case ChannelSection::Corrector:
      p.input_net_a = m12_input_net();
      p.input_net_b = channel_input_2_net();
      p.input_ohms = kChainInputOhms;
      break;
    case ChannelSection::Output:
      p.input_net_a = m12_corrector_net();
      p.input_net_b = channel_input_2_net();
      p.input_ohms = kChainInputOhms;
      break;
  }
  return p;
}

// Clamps x to 0..1, then maps it onto the wiper travel: 0.5128 gives about 0.51278, the default
// level. With 0.0 as the first argument of std::max, a NaN compares false and ends at the lower
// stop instead of spreading into the circuit.
double m12_fader_position(double x) noexcept { return kWiperMin + std::min(1.0, std::max(0.0, x)) * kWiperSpan; }

// x is the fader setting before the law is applied, not a raw potentiometer position. The band
// must be an index into m12_band_faders.
void m12_set_fader(ElabParams& params, std::size_t band, double x) {
  const auto& faders = m12_band_faders();
  assert(band < faders.size() && "m12_set_fader: band index");
  params.pots[faders[band]] = m12_fader_position(x);
}

void m12_set_level_pot(ElabParams& params, double x) { params.pots[m12_level_pot()] = m12_fader_position(x); }

void m12_set_switch(ElabParams& params, std::uint8_t position) { params.switches[m12_eq_switch()] = position; }

// Scales each band capacitor by the usual pre-warp factor of the bilinear transform, so that its
// band centre keeps its frequency at sample rate fs. Values are computed from the nominal ones, so
// calls with different rates do not accumulate.
void m12_set_caps(ElabParams& params, double fs) {
  const auto& caps = m12_band_capacitors();
  assert(caps.size() == kBandCapacitorCount && "m12: band capacitor list");
  for (std::size_t i = 0; i < kBandCapacitorCount && i < caps.size(); ++i) {
    const double theta = kBandCentres[kBandOfCapacitor[i]] * std::numbers::pi / fs;
    // For a centre at a quarter of fs, theta is pi/4 and its tangent 1, so the factor is about
    // 0.785; at high rates it nears 1. The tangent grows without bound at pi/2, about 1.571, and
    // is negative just beyond, so from 1.5 on, a centre near 0.477 of fs, the nominal value is
    // kept.
    const double factor = theta < 1.5 ? theta / std::tan(theta) : 1.0;
    params.c_values[caps[i]] = factor * kBandCapacitorNominal[i];
  }
}

ElabParams m12_variant_params() {
  ElabParams p = variant_base();
  p.opamp_gain = 45000.0;
  p.rails = {{channel_rail_positive(), kRailVolts}, {channel_rail_negative(), -kRailVolts}};
  p.excluded = m12_variant_left_out_a();
  const auto& b = m12_variant_left_out_b();
  // Appended after the assignment above, which would otherwise discard this second list.
  p.excluded.insert(p.excluded.end(), b.begin(), b.end());
  p.extra_input_nets = {variant_extra_input()};
  p.frozen_parts = m12_variant_bjts();
  return p;
}

}  // namespace solver
