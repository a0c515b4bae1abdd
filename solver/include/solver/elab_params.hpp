#pragma once
// The parameter record that selects one instance of a circuit for
// elaboration: control positions, overrides, special lists, rails, inputs,
// device defaults, tolerance seed and table, switches.
//
// Spelling: ElabParams::make() is the record with every default (the
// built-in names included). A value-initialised ElabParams{} has the scalar
// defaults but empty lists and maps; use it only to build a record from
// scratch. Copying copies every field; the tolerance table is shared.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "solver/circuit.hpp"

namespace solver {

// Relative bounds of one part: the factor lies in [1 + lo, 1 + hi).
struct ToleranceEntry {
  std::string reference;
  double lo = 0.0;
  double hi = 0.0;
};
using ToleranceTable = std::vector<ToleranceEntry>;

// A capacitance by reference, farads.
struct CapacitorValue {
  std::string reference;
  double farads = 0.0;
};
using CapacitorTable = std::vector<CapacitorValue>;

struct Rail {
  std::string net;
  double volts = 0.0;
};

// A pin ("{ref}.{pin}") wired to another net.
struct PinOverride {
  std::string pin;
  std::string net;
};

struct FlickerSource {
  std::string reference;
  double amp2 = 0.0;
};

struct ElabParams {
  // DC mode: these capacitors become 1000 S conductances.
  std::vector<std::string> dc_shorted_caps;
  std::string input_net_a;
  std::string input_net_b;
  // Each a Norton source of 0.1 ohm when rails_on; the partition treats rail nodes as ground.
  std::vector<Rail> rails;
  std::vector<std::string> excluded;  // not elaborated at all
  std::vector<PinOverride> pin_overrides;
  std::vector<std::string> extra_input_nets;  // inputs 2, 3, ... of the engines
  std::vector<std::string> ideal_opamps;      // two-stage model without current/output limit
  std::vector<std::string> frozen_parts;      // transistors frozen at the DC operating point
  std::vector<std::string> tolerance_exempt;
  std::vector<FlickerSource> flicker;  // with noise_on: 1/f sources
  std::vector<double> extra_input_ohms;  // missing entry: 100 ohm
  std::unordered_map<std::string, double> pots;           // wiper position from pin 1; absent: 0.5
  std::unordered_map<std::string, std::uint8_t> switches;  // absent: 0
  std::unordered_map<std::string, double> r_values;       // ohms
  std::unordered_map<std::string, double> c_values;       // farads (engine mode)
  std::unordered_map<std::string, double> l_values;       // henries
  double input_a_volts = 0.0;
  double input_b_volts = 0.0;
  double opamp_gain = 45000.0;
  double jfet_beta = 0.001;
  double jfet_vp = -2.5;
  double jfet_lambda = 0.02;
  double jfet2_beta = 6.125e-4;
  double jfet2_vp = 0.11;
  double jfet2_lambda = 0.01;
  double jfet_n = 1.5;
  double opamp_gbw = 2.5e6;
  double opamp_slew = 1.6e7;
  double opamp_voff = 0.005;
  double opamp_vdb = 0.005;
  double opamp_kdb = 0.5;
  double diode_rs_spread = 0.0;
  double diode_rs = 20.0;
  // Shared, immutable, outlives the record (the built-in tables are
  // process-wide statics); nullptr: the default table.
  const ToleranceTable* tolerance_table = nullptr;
  std::uint64_t seed = 1;
  double rail_volts = 12.0;
  double input_ohms = 100.0;
  bool rails_on = true;
  bool two_stage_opamps = false;
  bool tolerance_on = false;
  bool simplify_blocks = false;
  bool merge_series_diodes = false;
  bool sw_topology = false;
  bool noise_on = false;

  // The record with every default, built-in names included.
  static ElabParams make();
  // alt_model_params() with this seed, tolerances on when seed != 0.
  static ElabParams with_seed(std::uint64_t seed);
};

// Base parameter set of the alternative circuit model (no caller in the product).
ElabParams alt_model_params();

// Ten selector settings s0..s9 of the alternative circuit model.
using KnobSettings = std::array<std::uint8_t, 10>;

// Writes that model's control settings into `switches`; with write_caps also
// its four capacitor groups, pre-warped for sample_rate, into `c_values`
// (write_caps needs a sample rate).
void default_knob_map(ElabParams& params, const KnobSettings& settings, bool write_caps,
                      std::optional<double> sample_rate);

// The seeded draw in [-1, 1) of a key text: the same seed and key give the
// same value on every call and in every process.
double symmetric_draw(std::uint64_t seed, std::string_view key) noexcept;

// Multiplier of a part's nominal value: 1.0 unless tolerances are on, the
// part is not exempt and the table lists it; then uniform in [1 + lo, 1 + hi).
double tolerance_factor(const ElabParams& params, std::string_view reference);

// The value a map by net name holds for the net of a pin key ("{ref}.{pin}").
std::optional<double> knob_value_of(const Circuit& circuit,
                                    const std::unordered_map<std::string, double>& values_by_net,
                                    const std::string& pin_key);

// Two further built-in names of the solver.
const std::string& hidden_name_a();
const std::string& hidden_name_b();

}  // namespace solver
