/*
 * Pins down the circuit parameters, the part tables and the seeded tolerance draws that the solver
 * starts from. The values are mostly compared exactly, so an edit to a default or a table entry
 * shows up here at once. The draw tests come first and the factor tests build on them: a factor is
 * 1 plus the table's interval evaluated at the draw for that seed and part. The knob tests start
 * from an empty record and count its switches and capacitors, which also reveals entries that
 * should not be there. The last tests cover the alternative parameter set, net lookups and two
 * fixed names.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "solver/elab_params.hpp"
#include "solver/model_tables.hpp"

namespace {

using namespace solver;

TEST(ElabParams, MakeDefaults) {
  const ElabParams p = ElabParams::make();
  EXPECT_EQ(p.dc_shorted_caps, (std::vector<std::string>{"C1", "C2"}));
  EXPECT_EQ(p.input_net_a, "in_1");
  EXPECT_EQ(p.input_net_b, "in_2");
  ASSERT_EQ(p.rails.size(), 2u);
  EXPECT_EQ(p.rails[0].net, "VCC");
  EXPECT_EQ(p.rails[0].volts, 20.0);
  EXPECT_EQ(p.rails[1].net, "VEE");
  EXPECT_EQ(p.rails[1].volts, -20.0);
  // Unordered maps compare equal regardless of order, but an extra or missing key fails, so this
  // also shows that there are no further pots.
  EXPECT_EQ(p.pots, (std::unordered_map<std::string, double>{{"RV1", 0.5}, {"RV2", 0.5}}));
  EXPECT_EQ(p.switches, (std::unordered_map<std::string, std::uint8_t>{{"SW1", 1}, {"SW2", 1}, {"SW3", 0}}));
  EXPECT_TRUE(p.excluded.empty() && p.pin_overrides.empty() && p.extra_input_nets.empty() &&
              p.ideal_opamps.empty() && p.frozen_parts.empty() && p.tolerance_exempt.empty() &&
              p.flicker.empty() && p.extra_input_ohms.empty());
  EXPECT_TRUE(p.r_values.empty() && p.c_values.empty() && p.l_values.empty());
  EXPECT_EQ(p.input_a_volts, 0.0);
  EXPECT_EQ(p.input_b_volts, 0.0);
  EXPECT_EQ(p.opamp_gain, 45000.0);
  EXPECT_EQ(p.jfet_beta, 0.001);
  EXPECT_EQ(p.jfet_vp, -2.5);
  EXPECT_EQ(p.jfet_lambda, 0.02);
  EXPECT_EQ(p.jfet2_beta, 6.125e-4);
  EXPECT_EQ(p.jfet2_vp, 0.11);
  EXPECT_EQ(p.jfet2_lambda, 0.01);
  EXPECT_EQ(p.jfet_n, 1.5);
  EXPECT_EQ(p.opamp_gbw, 2.5e6);
  EXPECT_EQ(p.opamp_slew, 1.6e7);
  EXPECT_EQ(p.opamp_voff, 0.005);
  EXPECT_EQ(p.opamp_vdb, 0.005);
  EXPECT_EQ(p.opamp_kdb, 0.5);
  EXPECT_EQ(p.diode_rs_spread, 0.0);
  EXPECT_EQ(p.diode_rs, 20.0);
  // A null table does not turn tolerances off: tolerance_factor then falls back to the default
  // table, as its own test shows. The switch is tolerance_on, which starts out false.
  EXPECT_EQ(p.tolerance_table, nullptr);
  EXPECT_EQ(p.seed, 1u);
  EXPECT_EQ(p.rail_volts, 12.0);
  EXPECT_EQ(p.input_ohms, 100.0);
  EXPECT_TRUE(p.rails_on);
  EXPECT_FALSE(p.two_stage_opamps || p.tolerance_on || p.simplify_blocks || p.merge_series_diodes ||
               p.sw_topology || p.noise_on);
}

// The draw depends on the seed and the text key alone, which makes results repeatable for each
// part. Exact comparison means that a change to the hashing or to the conversion into a double is
// noticed.
TEST(SymmetricDraw, KnownValues) {
  // Reference values computed independently (Python integers).
  EXPECT_EQ(symmetric_draw(1, "tol.R12"), -0.5324220193095546);
  // Seed 0 is a seed like others for this function and gives a draw of its own. Treating 0 as
  // nominal parts is left to with_seed.
  EXPECT_EQ(symmetric_draw(0, "tol.R12"), -0.12968685650750977);
  EXPECT_EQ(symmetric_draw(1, "U3.vio7"), -0.23235195318279);
  EXPECT_EQ(symmetric_draw(7, "tol.C11"), 0.8783415128923417);
  // Units of one package draw differently.
  EXPECT_NE(symmetric_draw(1, "U3.vio1"), symmetric_draw(1, "U3.vio7"));
}

TEST(ToleranceFactor, Cases) {
  // The second R12 entry is ten times wider, so picking the wrong duplicate would change the
  // factor visibly. C3 has an interval of zero width, which makes its result independent of the
  // draw.
  const ToleranceTable table = {{"R12", -0.05, 0.05}, {"R12", -0.5, 0.5}, {"C3", 0.05, 0.05}};
  ElabParams p = ElabParams::make();
  p.tolerance_table = &table;
  p.seed = 1;

  p.tolerance_on = false;
  EXPECT_EQ(tolerance_factor(p, "R12"), 1.0);

  p.tolerance_on = true;
  // The draw for seed 1 and key "tol.R12" is −0.53242, and over ±0.05 that gives 1 − 0.05 ·
  // 0.53242 = 0.97338. The wider entry would have given about 0.734.
  EXPECT_EQ(tolerance_factor(p, "R12"), 0.9733788990345222);  // the first entry counts
  EXPECT_EQ(tolerance_factor(p, "C3"), 1.05);                 // lo = hi
  EXPECT_EQ(tolerance_factor(p, "R13"), 1.0);                 // not listed
  p.tolerance_exempt = {"R12"};
  // An exempt part returns to exactly 1.0 although it is listed in the table and tolerances are
  // on.
  EXPECT_EQ(tolerance_factor(p, "R12"), 1.0);
  p.tolerance_exempt.clear();

  // An empty table is not the same as a null one: it lists no parts, so nothing varies and the
  // default table is not consulted.
  const ToleranceTable empty;
  p.tolerance_table = &empty;
  EXPECT_EQ(tolerance_factor(p, "R12"), 1.0);

  // No table of its own: the default table, where R12 has +-2 %.
  p.tolerance_table = nullptr;
  // Same draw as above on a narrower interval: 1 − 0.02 · 0.53242 = 0.98935.
  EXPECT_EQ(tolerance_factor(p, "R12"), 0.9893515596138089);

  // Every seed stays inside [1 + lo, 1 + hi).
  p.tolerance_table = &table;
  // ASSERT rather than EXPECT, so that a broken range stops at the first bad seed and does not
  // print up to 2000 failures.
  for (std::uint64_t seed = 0; seed < 2000; ++seed) {
    p.seed = seed;
    const double f = tolerance_factor(p, "R12");
    ASSERT_GE(f, 0.95);
    ASSERT_LT(f, 1.05);
  }
}

// Counts of the entries per (lo, hi) class.
std::map<std::pair<double, double>, int> classes(const ToleranceTable& t) {
  std::map<std::pair<double, double>, int> out;
  // operator[] starts a new class at zero. Using doubles as keys works because entries of one
  // class hold the identical value, with no arithmetic in between.
  for (const auto& e : t) ++out[{e.lo, e.hi}];
  return out;
}

// tolerance_factor takes the first entry for a reference, so a duplicate further down would
// silently have no effect.
void expect_unique_references(const ToleranceTable& t) {
  std::set<std::string> seen;
  for (const auto& e : t) EXPECT_TRUE(seen.insert(e.reference).second) << e.reference;
}

TEST(ModelTables, DefaultToleranceTable) {
  const ToleranceTable& t = default_tolerance_table();
  ASSERT_EQ(t.size(), 101u);
  // Compares addresses, not contents: a table rebuilt or returned by value on a second call would
  // fail.
  EXPECT_EQ(&t, &default_tolerance_table());  // shared, built once
  // The counts add up to the 101 entries: 34 + 21 + 19 + 10 + 6 + 6 + 5.
  const std::map<std::pair<double, double>, int> expect = {
      {{-0.05, 0.05}, 34}, {{-0.02, 0.02}, 21}, {{-0.1, 0.1}, 19}, {{-0.1, 1.0}, 10},
      {{-0.3, 0.3}, 6},    {{-0.2, 0.8}, 6},    {{-0.2, 0.2}, 5}};
  EXPECT_EQ(classes(t), expect);
  // The class counts can't tell whether two entries have changed places. These samples, with
  // indices from 0 to 100, tie intervals to positions in the table.
  struct Pos {
    std::size_t i;
    double lo, hi;
  } spots[] = {{0, -0.02, 0.02},  {5, -0.02, 0.02},  {6, -0.05, 0.05}, {19, -0.3, 0.3},  {29, -0.2, 0.2},
               {33, -0.1, 0.1},   {63, -0.3, 0.3},   {67, -0.2, 0.2},  {76, -0.1, 1.0},  {79, -0.2, 0.8},
               {81, -0.1, 1.0},   {82, -0.1, 0.1},   {95, -0.2, 0.8},  {99, -0.1, 0.1},  {100, -0.02, 0.02}};
  for (const auto& s : spots) {
    EXPECT_EQ(t[s.i].lo, s.lo) << s.i;
    EXPECT_EQ(t[s.i].hi, s.hi) << s.i;
  }
  EXPECT_EQ(t[11].reference, "R12");
  expect_unique_references(t);
}

TEST(ModelTables, AltModelToleranceTable) {
  const ToleranceTable& t = alt_model_tolerance_table();
  ASSERT_EQ(t.size(), 123u);
  // Again the classes cover the whole table: 53 + 28 + 27 + 11 + 3 + 1 = 123.
  const std::map<std::pair<double, double>, int> expect = {
      {{-0.01, 0.01}, 53}, {{-0.05, 0.05}, 28},       {{-0.1, 0.1}, 27},
      {{-0.1, 1.0}, 11},   {{-0.06098, 0.06098}, 3}, {{-0.02, 0.02}, 1}};
  EXPECT_EQ(classes(t), expect);
  // Includes the three ±0.06098 entries and the single ±0.02 entry, the classes where a misplaced
  // row would be hardest to notice from the counts.
  struct Pos {
    std::size_t i;
    double lo, hi;
  } spots[] = {{0, -0.05, 0.05},   {10, -0.1, 1.0},   {12, -0.06098, 0.06098}, {25, -0.06098, 0.06098},
               {36, -0.1, 0.1},    {37, -0.06098, 0.06098}, {59, -0.01, 0.01}, {60, -0.02, 0.02},
               {104, -0.01, 0.01}, {105, -0.05, 0.05}, {120, -0.05, 0.05},     {122, -0.1, 1.0}};
  for (const auto& s : spots) {
    EXPECT_EQ(t[s.i].lo, s.lo) << s.i;
    EXPECT_EQ(t[s.i].hi, s.hi) << s.i;
  }
  expect_unique_references(t);
}

// Keeps the table order and drops the reference names, so the test below checks values by
// position.
std::vector<double> values(const CapacitorTable& g) {
  std::vector<double> v;
  for (const auto& c : g) v.push_back(c.farads);
  return v;
}

TEST(ModelTables, CapacitorGroups) {
  EXPECT_EQ(values(capacitor_group_a()), (std::vector<double>{2.2e-8, 1.5e-8, 2.2e-8, 1.5e-8, 2.2e-8, 1e-6, 1e-7,
                                                              6.8e-8, 4.7e-8, 3.3e-8, 4.7e-8}));
  EXPECT_EQ(values(capacitor_group_b()), (std::vector<double>{1e-6, 1e-6, 3.3e-7, 1.5e-7, 6.8e-8, 1.5e-8, 4.7e-9,
                                                              2.2e-9, 1e-9, 4.7e-10, 1.5e-8}));
  EXPECT_EQ(values(capacitor_group_c()), (std::vector<double>{4.7e-8, 3.3e-8, 4.7e-8, 3.3e-8, 1.5e-8, 1e-8, 6.8e-7,
                                                              4.7e-7, 6.8e-7, 4.7e-7, 2.2e-7, 1.5e-7}));
  EXPECT_EQ(values(capacitor_group_d()), (std::vector<double>{4.7e-10, 1e-9, 1e-9, 1e-9, 1e-9}));
}

// The switches of a record whose names start with a stem, as "name=position".
std::set<std::string> contacts_on(const ElabParams& p, const std::string& stem) {
  std::set<std::string> on;
  // rfind with start 0 can match at the beginning alone, which makes it a prefix test. Stems
  // therefore have to be specific: "S_HF" does not catch "S_HMFA_3".
  for (const auto& [name, pos] : p.switches)
    if (name.rfind(stem, 0) == 0 && pos != 0) on.insert(name);
  return on;
}
// Counts the contacts under a stem whether on or off. Together with contacts_on it shows that the
// open contacts are present as zeros and not just absent.
std::size_t contacts(const ElabParams& p, const std::string& stem) {
  std::size_t n = 0;
  // The comparison yields 0 or 1, which is added to the count.
  for (const auto& entry : p.switches) n += entry.first.rfind(stem, 0) == 0;
  return n;
}

TEST(DefaultKnobMap, ContactPattern) {
  // Starts from a plain record and not from make(), so the total below counts just what the knob
  // map has written.
  ElabParams p;
  default_knob_map(p, KnobSettings{1, 0, 1, 3, 3, 3, 6, 6, 6, 1}, false, std::nullopt);
  EXPECT_EQ(p.switches.at("SW_EQ_A"), 1);
  EXPECT_EQ(p.switches.at("SW_EQ_B"), 1);
  EXPECT_EQ(p.switches.at("SW_EQ_C"), 1);
  EXPECT_EQ(p.switches.at("SW_HPF"), 0);
  EXPECT_EQ(p.switches.at("SW_PHASE"), 1);
  // One setting closes the same position in both banks, A and B. The 10 contacts are thus two
  // banks of five positions.
  EXPECT_EQ(contacts_on(p, "S_LMF"), (std::set<std::string>{"S_LMFA_3", "S_LMFB_3"}));
  EXPECT_EQ(contacts(p, "S_LMF"), 10u);
  EXPECT_EQ(contacts_on(p, "S_HMF"), (std::set<std::string>{"S_HMFA_3", "S_HMFB_3"}));
  EXPECT_EQ(contacts(p, "S_HMF"), 12u);
  EXPECT_EQ(contacts_on(p, "S_HF"), (std::set<std::string>{"S_HFA_3", "S_HFB_3"}));
  EXPECT_EQ(contacts(p, "S_HF"), 10u);
  for (const char* stem : {"S_GLMF_", "S_GHMF_", "S_GHF_"}) {
    EXPECT_EQ(contacts_on(p, stem), (std::set<std::string>{std::string(stem) + "6"}));
    EXPECT_EQ(contacts(p, stem), 11u);
  }
  EXPECT_EQ(contacts_on(p, "S_LP"), (std::set<std::string>{"S_LPA1", "S_LPB1"}));
  EXPECT_EQ(contacts(p, "S_LP"), 10u);
  // Five single switches, the three banked selectors for the bands, three gain selectors with 11
  // contacts each and the low-pass selector: 80 in all. A misspelt or additional name changes the
  // sum.
  EXPECT_EQ(p.switches.size(), 5u + 10 + 12 + 10 + 33 + 10);
  // With the capacitor flag off, no values are written, so none of the nominal capacitors is
  // overridden.
  EXPECT_TRUE(p.c_values.empty());
}

TEST(DefaultKnobMap, SettingsBecomePositions) {
  ElabParams p;
  // 0 is the first position; larger settings stop at the selector's size.
  default_knob_map(p, KnobSettings{0, 0, 0, 0, 200, 5, 0, 12, 11, 9}, false, std::nullopt);
  EXPECT_EQ(contacts_on(p, "S_LMF"), (std::set<std::string>{"S_LMFA_1", "S_LMFB_1"}));
  // The setting 200 ends at position 6, the last of this selector, while the neighbouring selector
  // has five positions and stops there. The limit belongs to the selector and is not shared.
  EXPECT_EQ(contacts_on(p, "S_HMF"), (std::set<std::string>{"S_HMFA_6", "S_HMFB_6"}));
  EXPECT_EQ(contacts_on(p, "S_HF"), (std::set<std::string>{"S_HFA_5", "S_HFB_5"}));
  EXPECT_EQ(contacts_on(p, "S_GLMF_"), (std::set<std::string>{"S_GLMF_1"}));
  EXPECT_EQ(contacts_on(p, "S_GHMF_"), (std::set<std::string>{"S_GHMF_11"}));
  EXPECT_EQ(contacts_on(p, "S_GHF_"), (std::set<std::string>{"S_GHF_11"}));
  EXPECT_EQ(contacts_on(p, "S_LP"), (std::set<std::string>{"S_LPA5", "S_LPB5"}));
}

TEST(DefaultKnobMap, PrewarpedCapacitors) {
  ElabParams p;
  // The same knobs as in the contact test, now with the capacitor flag on and a sample rate of 48
  // kHz.
  default_knob_map(p, KnobSettings{1, 0, 1, 3, 3, 3, 6, 6, 6, 1}, true, 48000.0);
  // theta/tan(theta) with theta = pi f / fs, from an independent evaluation:
  // low mid 250 Hz, high mid 1400 Hz, high 5600 Hz; the low-pass at 44800 Hz
  // has theta >= 1.4 and keeps its nominal values.
  struct Group {
    const CapacitorTable& caps;
    double factor;
  } groups[] = {{capacitor_group_b(), 0.9999107550223799},
                {capacitor_group_c(), 0.9971997596884383},
                {capacitor_group_a(), 0.9548150112187345},
                {capacitor_group_d(), 1.0}};
  std::size_t n = 0;
  // The low mid group, for example, has theta = pi · 250 / 48000 = 0.01636, and theta/tan(theta)
  // is 0.99991. For the low-pass theta would be 2.93, where the tangent is negative and so would
  // be the capacitance, which is why that group has the factor 1.
  for (const auto& g : groups) {
    for (const auto& cap : g.caps) {
      // Allows a few units in the last place, as the expected factor is a rounded constant
      // multiplied here a second time.
      EXPECT_DOUBLE_EQ(p.c_values.at(cap.reference), cap.farads * g.factor) << cap.reference;
      ++n;
    }
  }
  EXPECT_EQ(n, 39u);
  // 11 + 11 + 12 + 5 capacitors. The equal size of the map shows that no others were written and
  // that no reference occurs in two groups.
  EXPECT_EQ(p.c_values.size(), 39u);
}

TEST(DefaultKnobMap, CapacitorsNeedARate) {
  ElabParams p;
  // Asking for capacitors without a rate ends the process, since theta can't be formed.
  // EXPECT_DEATH runs the call in a child process and looks for the message on its error output.
  EXPECT_DEATH(default_knob_map(p, KnobSettings{}, true, std::nullopt), "capacitors need a sample rate");
}

TEST(AltModelParams, Fields) {
  const ElabParams p = alt_model_params();
  EXPECT_EQ(p.input_net_a, "in_hot");
  EXPECT_EQ(p.input_net_b, "in_cold");
  EXPECT_TRUE(p.rails.empty());
  EXPECT_TRUE(p.pots.empty());
  EXPECT_TRUE(p.dc_shorted_caps.empty());
  EXPECT_EQ(p.opamp_gain, 200000.0);
  EXPECT_TRUE(p.two_stage_opamps);
  EXPECT_TRUE(p.sw_topology);
  EXPECT_EQ(p.seed, 0u);
  EXPECT_FALSE(p.tolerance_on);
  EXPECT_EQ(p.ideal_opamps, (std::vector<std::string>{"U1", "U2", "U3"}));
  // Address comparison: the record points to the shared table and does not own a copy.
  EXPECT_EQ(p.tolerance_table, &alt_model_tolerance_table());
  EXPECT_EQ(p.switches.at("S_LMFA_3"), 1);  // the knob map of the base settings
  EXPECT_FALSE(p.switches.contains("SW1"));  // default switches removed
  EXPECT_TRUE(p.c_values.empty());
}

TEST(AltModelParams, WithSeed) {
  // Seed 0 stands for nominal parts, so tolerances stay off. Another seed, such as 42 below,
  // switches them on.
  const ElabParams off = ElabParams::with_seed(0);
  EXPECT_EQ(off.seed, 0u);
  EXPECT_FALSE(off.tolerance_on);
  const ElabParams on = ElabParams::with_seed(42);
  EXPECT_EQ(on.seed, 42u);
  EXPECT_TRUE(on.tolerance_on);
  EXPECT_EQ(on.tolerance_table, &alt_model_tolerance_table());
  // The table is shared by copies, not copied.
  const ElabParams copy = on;
  EXPECT_EQ(copy.tolerance_table, on.tolerance_table);
  // A part of the alternative table varies, a part of only the default table does not.
  EXPECT_NE(tolerance_factor(on, "C1"), 1.0);
  // RV1 gives exactly 1.0 because the alternative table has no entry for it, so there is no
  // interval to draw from.
  EXPECT_EQ(tolerance_factor(on, "RV1"), 1.0);
}

TEST(KnobValueOf, Lookups) {
  Netlist nl;
  nl.nets["a"] = {"R1.1"};
  nl.nets["b"] = {"R1.2"};
  // The netlist holds the connection in both directions, net to pins and pin to net, and the two
  // must agree.
  nl.pin_nets = {{"R1.1", "a"}, {"R1.2", "b"}};
  const Circuit c = netlist_to_circuit(nl);
  // Net b is left out on purpose, to separate a net without a value from a pin without a net. Both
  // come back as an empty optional and not as 0, which would be a valid voltage.
  const std::unordered_map<std::string, double> dc = {{"a", 1.5}};
  EXPECT_EQ(knob_value_of(c, dc, "R1.1"), 1.5);
  EXPECT_EQ(knob_value_of(c, dc, "R1.2"), std::nullopt);  // net not in the map
  EXPECT_EQ(knob_value_of(c, dc, "R1.3"), std::nullopt);  // pin on no net
}

TEST(HiddenNames, AAndB) {
  EXPECT_EQ(hidden_name_a(), "out_1");
  EXPECT_EQ(hidden_name_b(), "out_2");
  // Two calls must return a reference to the same string, so callers may keep the reference
  // instead of copying the name.
  EXPECT_EQ(&hidden_name_a(), &hidden_name_a());
}

}  // namespace
