/*
 * Builds the parameter sets that elaboration reads and works out values that depend on them, such
 * as a part's tolerance factor. Names of nets, pots and switches are loaded once into
 * function-local statics that later calls share. ElabParams::make gives the baseline;
 * alt_model_params starts from it, swaps in its own names and maps, and calls default_knob_map to
 * fill the switches; with_seed puts a seed on top. Tolerance draws are computed from seed and
 * reference alone, so the order in which parts are asked about does not matter.
 */
#include "solver/elab_params.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/fnv.hpp"
#include "base/num.hpp"
#include "solver/hidden.hpp"
#include "solver/model_tables.hpp"
#include "fatal.hpp"

namespace solver {
namespace {

constexpr const char* kSolverNames = "solver_names.txt";
constexpr const char* kAltNames = "alt_model_names.txt";

// Built-in names, each built once on first use.
struct DefaultNames {
  std::vector<std::string> dc_shorted_caps = hidden_list(kSolverNames, "dc_shorted_caps");
  std::string input_net_a = hidden_name(kSolverNames, "input_net_a");
  std::string input_net_b = hidden_name(kSolverNames, "input_net_b");
  std::string rail_positive = hidden_name(kSolverNames, "rail_positive");
  std::string rail_negative = hidden_name(kSolverNames, "rail_negative");
  std::vector<std::string> pots = hidden_list(kSolverNames, "pots");
  std::vector<std::string> switches = hidden_list(kSolverNames, "switches");
};

const DefaultNames& default_names() {
  static const DefaultNames names = [] {
    DefaultNames n;
    // make() indexes switches 0 to 2 directly, so the count is checked once, before the list is
    // first used.
    if (n.switches.size() != 3) detail::fatal("solver names: expected three default switches");
    return n;
  }();
  return names;
}

struct AltModelNames {
  std::string input_net_a = hidden_name(kAltNames, "input_net_a");
  std::string input_net_b = hidden_name(kAltNames, "input_net_b");
  std::vector<std::string> ideal_opamps = hidden_list(kAltNames, "ideal_opamps");
  std::vector<std::string> s0_switches = hidden_list(kAltNames, "knob_s0_switches");
  std::string s1_switch = hidden_name(kAltNames, "knob_s1_switch");
  std::string s2_switch = hidden_name(kAltNames, "knob_s2_switch");
  std::vector<std::string> selector_stems = hidden_list(kAltNames, "knob_selector_stems");
  std::vector<std::string> gain_stems = hidden_list(kAltNames, "knob_gain_stems");
  std::vector<std::string> lowpass_stems = hidden_list(kAltNames, "knob_lowpass_stems");
};

const AltModelNames& alt_model_names() {
  static const AltModelNames names = [] {
    AltModelNames n;
    // default_knob_map indexes the selector and gain stems 0 to 2. It walks the other two lists
    // whole, so a wrong count there would not overrun but would set too few or too many switches.
    if (n.s0_switches.size() != 3 || n.selector_stems.size() != 3 || n.gain_stems.size() != 3 ||
        n.lowpass_stems.size() != 2) {
      detail::fatal("alt model names: wrong number of knob names");
    }
    return n;
  }();
  return names;
}

// A selector setting as a position 1..size: 0 is the first position.
std::uint8_t position(std::uint8_t setting, std::uint8_t size) {
  // Too large a setting clamps to the last position: 9 with size 5 gives 5. The result is never 0,
  // so the caller can subtract 1 to index a table.
  return setting == 0 ? std::uint8_t{1} : std::min(setting, size);
}

std::string contact(std::string_view stem, std::string_view deck, int i) {
  std::string s(stem);
  s += deck;
  s += std::to_string(i);
  return s;
}

// Frequencies (Hz) chosen by the selectors whose capacitors are pre-warped.
constexpr double kKnobFrequencies[21] = {2800, 4000, 5600, 8000, 11000, 63,    125,  250,  500,  1000, 700,
                                         1000, 1400, 2000, 2800, 4000,  44800, 12500, 8000, 6300, 4000};

// The bilinear transform shifts a corner at f by tan(theta)/theta; scaling the capacitor by the
// inverse puts it back. For f = 12000 at 48000 Hz, theta is pi/4 and the factor about 0.785. The
// result goes into c_values, which capacitance_of prefers to the netlist text.
void write_prewarped(ElabParams& params, const CapacitorTable& group, double f, double sample_rate) {
  const double theta = (f * std::numbers::pi) / sample_rate;
  // tan grows without bound towards pi/2 and is negative just beyond it, so from 1.4 up the
  // capacitor keeps its nominal value. 44800 Hz at a 48000 Hz rate gives theta of about 2.93 and
  // takes this branch.
  const double factor = theta < 1.4 ? theta / std::tan(theta) : 1.0;
  for (const CapacitorValue& cap : group) params.c_values[cap.reference] = cap.farads * factor;
}

}  // namespace

ElabParams ElabParams::make() {
  const DefaultNames& names = default_names();
  ElabParams p;
  p.dc_shorted_caps = names.dc_shorted_caps;
  p.input_net_a = names.input_net_a;
  p.input_net_b = names.input_net_b;
  p.rails = {{names.rail_positive, 20.0}, {names.rail_negative, -20.0}};
  for (const std::string& pot : names.pots) p.pots[pot] = 0.5;
  p.switches[names.switches[0]] = 1;
  p.switches[names.switches[1]] = 1;
  p.switches[names.switches[2]] = 0;
  return p;
}

ElabParams ElabParams::with_seed(std::uint64_t seed) {
  ElabParams p = alt_model_params();
  p.seed = seed;
  // Seed 0 means nominal parts: tolerance_factor then returns 1 throughout.
  p.tolerance_on = seed != 0;
  return p;
}

ElabParams alt_model_params() {
  const AltModelNames& names = alt_model_names();
  ElabParams p = ElabParams::make();
  p.pots.clear();
  // default_knob_map writes only its own keys, so entries left from make() would survive next to
  // them.
  p.switches.clear();
  p.dc_shorted_caps.clear();
  p.input_net_a = names.input_net_a;
  p.input_net_b = names.input_net_b;
  p.rails.clear();
  p.opamp_gain = 200000.0;
  p.two_stage_opamps = true;
  p.seed = 0;
  p.ideal_opamps = names.ideal_opamps;
  p.tolerance_table = &alt_model_tolerance_table();
  p.sw_topology = true;
  // Selectors at position 3, gains at 6 (the middle of 11), low-pass at 1. No capacitors are
  // written, so no sample rate is needed.
  default_knob_map(p, KnobSettings{1, 0, 1, 3, 3, 3, 6, 6, 6, 1}, false, std::nullopt);
  // Built now, so that a later default_knob_map with capacitors finds them ready.
  capacitor_group_a();
  capacitor_group_b();
  capacitor_group_c();
  capacitor_group_d();
  return p;
}

void default_knob_map(ElabParams& params, const KnobSettings& s, bool write_caps,
                      std::optional<double> sample_rate) {
  // Checked before params is touched; the rate is dereferenced only after the switches are set.
  if (write_caps && !sample_rate) detail::fatal("default_knob_map: capacitors need a sample rate");
  const AltModelNames& names = alt_model_names();
  const std::uint8_t p3 = position(s[3], 5), p4 = position(s[4], 6), p5 = position(s[5], 5);
  const std::uint8_t p6 = position(s[6], 11), p7 = position(s[7], 11), p8 = position(s[8], 11);
  const std::uint8_t p9 = position(s[9], 5);
  auto& sw = params.switches;

  // The first three settings are switch states, copied without the clamping that the positions
  // get.
  for (const std::string& name : names.s0_switches) sw[name] = s[0];
  sw[names.s1_switch] = s[1];
  sw[names.s2_switch] = s[2];

  const std::uint8_t selector_pos[3] = {p3, p4, p5};
  const int selector_size[3] = {5, 6, 5};
  for (std::size_t k = 0; k < 3; ++k) {
    for (int i = 1; i <= selector_size[k]; ++i) {
      // Both decks move together, with one contact closed on each. The open contacts are written
      // too, so a second call with another setting does not leave the old contact closed.
      const std::uint8_t on = i == selector_pos[k] ? 1 : 0;
      sw[contact(names.selector_stems[k], "A_", i)] = on;
      sw[contact(names.selector_stems[k], "B_", i)] = on;
    }
  }

  const std::uint8_t gain_pos[3] = {p6, p7, p8};
  for (std::size_t k = 0; k < 3; ++k)
    for (int i = 1; i <= 11; ++i) sw[contact(names.gain_stems[k], "_", i)] = i == gain_pos[k] ? 1 : 0;

  for (int i = 1; i <= 5; ++i)
    for (const std::string& stem : names.lowpass_stems) sw[contact(stem, "", i)] = i == p9 ? 1 : 0;

  if (!write_caps) return;
  const double fs = *sample_rate;
  // Each selector has its own run in the table, starting at 5, 10, 0 and 16. With p3 = 3 the index
  // is 7, giving 250 Hz; p9 = 1 gives index 16, 44800 Hz.
  write_prewarped(params, capacitor_group_b(), kKnobFrequencies[5 + (p3 - 1)], fs);
  write_prewarped(params, capacitor_group_c(), kKnobFrequencies[10 + (p4 - 1)], fs);
  write_prewarped(params, capacitor_group_a(), kKnobFrequencies[p5 - 1], fs);
  write_prewarped(params, capacitor_group_d(), kKnobFrequencies[16 + (p9 - 1)], fs);
}

// A stateless draw in [-1, 1): the seed sets the start of the hash, the key is hashed in, and a
// multiply mixes the bits. Equal arguments give equal results, so changing a constant here changes
// the parts that an existing seed produces.
double symmetric_draw(std::uint64_t seed, std::string_view key) noexcept {
  std::uint64_t h = base::wrapping_mul(seed, 0x9e3779b97f4a7c15ULL) ^ base::kFnvOffset;
  h = base::fnv1a64_from(h, key);
  h = base::wrapping_mul(h ^ (h >> 33), 0xff51afd7ed558ccdULL);
  // Both terms fit in 53 bits, so m converts to double exactly and u stays below 1. m = 0 gives -1
  // and m = 2^52 gives 0.
  const std::uint64_t m = (h >> 11) ^ (h >> 44);
  const double u = static_cast<double>(m) * 0x1p-53;
  return (u + u) - 1.0;
}

double tolerance_factor(const ElabParams& params, std::string_view reference) {
  if (!params.tolerance_on) return 1.0;
  if (std::find(params.tolerance_exempt.begin(), params.tolerance_exempt.end(), reference) !=
      params.tolerance_exempt.end())
    return 1.0;
  const ToleranceTable& table = params.tolerance_table ? *params.tolerance_table : default_tolerance_table();
  const auto entry = std::find_if(table.begin(), table.end(),
                                  [&](const ToleranceEntry& t) { return t.reference == reference; });
  if (entry == table.end()) return 1.0;
  std::string key = "tol.";
  key += reference;
  const double d = symmetric_draw(params.seed, key);
  // Maps the draw linearly from lo to hi. With lo = -0.05 and hi = 0.05, a draw of -1 gives 0.95
  // and 0 gives 1.0; limits need not be symmetric, as -0.2 and 0.8 give 1.3 for a draw of 0.
  return (1.0 + entry->lo) + ((entry->hi - entry->lo) * 0.5) * (d + 1.0);
}

// Goes from pin to net to value. A missing link gives nothing, which keeps an absent knob distinct
// from one at zero. Pin overrides are not consulted.
std::optional<double> knob_value_of(const Circuit& circuit,
                                    const std::unordered_map<std::string, double>& values_by_net,
                                    const std::string& pin_key) {
  const auto net = circuit.pin_nets.find(pin_key);
  if (net == circuit.pin_nets.end()) return std::nullopt;
  const auto value = values_by_net.find(net->second);
  if (value == values_by_net.end()) return std::nullopt;
  return value->second;
}

const std::string& hidden_name_a() {
  static const std::string name = hidden_name(kSolverNames, "hidden_name_a");
  return name;
}

const std::string& hidden_name_b() {
  static const std::string name = hidden_name(kSolverNames, "hidden_name_b");
  return name;
}

}  // namespace solver
