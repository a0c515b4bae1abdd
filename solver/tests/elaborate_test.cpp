/*
 * These tests turn circuits into lists of elements through solver::elaborate and compare the
 * result with golden text, exact strings or expected numbers. A circuit comes either from a
 * netlist file through load or from PartSpec lists through make_circuit; ElabParams is then
 * filled, elaboration runs, and the elements are formatted to text or inspected directly. Golden
 * comparisons depend on order, so a change in the order of emission fails them just as a changed
 * value does. The table-driven tests build a fresh ElabParams for each row, so that no setting
 * leaks from one row into the next.
 */
#include "solver/elaborate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using solver::Circuit;
using solver::ElabMode;
using solver::ElabOutput;
using solver::ElabParams;
using solver::Element;
namespace el = solver::el;

// ------------------------------------------------------------- helpers ---

std::string data_path(const std::string& name) { return std::string(ZEL_TEST_DATA) + "/" + name; }

// A file that does not load is recorded as a non-fatal failure and an empty Circuit is returned,
// so the caller runs on and may report follow-up failures. The first message, with the loader's
// error, is the one to read.
Circuit load(const std::string& name) {
  auto c = solver::circuit_from_file(data_path(name));
  EXPECT_TRUE(c.has_value()) << name << ": " << (c ? "" : c.error());
  return c ? std::move(*c) : Circuit{};
}

// Elements in creation order, then the capacitors in creation order.
std::vector<std::string> dump(const ElabOutput& out) {
  std::vector<std::string> lines;
  for (const Element& e : out.elements) lines.push_back(solver::fmt_element(e));
  // The capacitors live in a list of their own, so fmt_element does not cover them and their text
  // is put together here. It has to match the golden files character for character, including the
  // spaces inside the braces.
  for (const solver::CapEntry& c : out.capacitors)
    lines.push_back("CapEntry { a: " + std::to_string(c.a) + ", b: " + std::to_string(c.b) +
                    ", c: " + solver::fmt_element_float(c.c) + " }");
  return lines;
}

// A missing file gives one failure here and an empty list. The caller then compares against zero
// lines and fails on the line count too.
std::vector<std::string> read_lines(const std::string& name) {
  std::ifstream in(data_path(name));
  EXPECT_TRUE(in) << "missing " << name;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares line by line so that a failure names the first line that differs.
void expect_dump(const std::vector<std::string>& got, const std::string& golden) {
  const std::vector<std::string> want = read_lines(golden);
  // Only the common length is compared line by line, which keeps both index accesses in range. If
  // one list is a prefix of the other, the loop finds nothing and the size check at the end
  // reports the difference.
  const std::size_t n = std::min(got.size(), want.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (got[i] != want[i]) {
      ADD_FAILURE() << golden << " line " << i + 1 << "\n  got:  " << got[i] << "\n  want: " << want[i];
      // One early difference often shifts the lines after it, so the comparison stops here and
      // skips the line count.
      return;
    }
  }
  EXPECT_EQ(got.size(), want.size()) << golden << ": line count";
}

// Unwraps a result that is expected to succeed. On an error it records the text and returns an
// empty output, so callers that index into the elements must check the size first.
ElabOutput elaborate_ok(const Circuit& c, const ElabParams& p, ElabMode mode) {
  auto out = solver::elaborate(c, p, mode);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
  return out ? std::move(*out) : ElabOutput{};
}

// A circuit built in code: parts with (pin, net) pairs; a pin not listed is on no net.
struct PartSpec {
  // The order of these three fields matters, because the tests fill them by position: {"R1", "1k",
  // "R", kAB} is reference, value, part and pins.
  std::string ref, value, part;
  std::vector<std::pair<std::string, std::string>> pins;
};

// Each connection is entered in both directions, since a netlist holds a map from pin to net and a
// list of pins per net. Pin 1 of R1 on net a gives pin_nets["R1.1"] = "a" and adds "R1.1" to
// nets["a"]. Components keep the order of the list, which the element order and first-error tests
// depend on.
Circuit make_circuit(const std::vector<PartSpec>& parts) {
  solver::Netlist nl;
  for (const PartSpec& p : parts) {
    nl.components.push_back({p.ref, p.value, p.part});
    for (const auto& [pin, net] : p.pins) {
      const std::string key = p.ref + "." + pin;
      nl.pin_nets[key] = net;
      nl.nets[net].push_back(key);
    }
  }
  return solver::netlist_to_circuit(std::move(nl));
}

// ------------------------------------------------------ golden fixtures ---

// The parameters the golden files were derived with (elab_golden.py). Built
// from a value-initialised record, so that no built-in name takes part.
ElabParams passive_params() {
  // The references and net names belong to the passives fixture, and every number here ends up in
  // the golden text. Changing one means deriving all the passives golden files again.
  ElabParams p;
  p.pots = {{"RV1", 0.25}};
  p.switches = {{"SW1", 1}, {"SW2", 2}, {"SW3", 1}};
  p.dc_shorted_caps = {"C2"};
  p.r_values = {{"L3", 33.0}};
  p.l_values = {{"L3", 0.05}};
  p.rails = {{"vp", 20.0}, {"vn", -20.0}, {"nowhere", 5.0}};
  p.input_net_a = "in_a";
  p.input_net_b = "in_b";
  p.input_a_volts = 1.5;
  p.input_b_volts = -0.5;
  p.extra_input_nets = {"x1", "L5_e", "nowhere"};
  p.extra_input_ohms = {47.0};
  p.flicker = {{"R1", 1e-12}};
  return p;
}

// Tolerances of exactly 1 + lo (lo = hi); C3 is exempt, and coils take none.
const solver::ToleranceTable& passive_tolerances() {
  // ElabParams receives only the address of this table, so it has to outlive the elaborate call;
  // static storage ensures that. With lo equal to hi the factor is fixed: R1 is scaled by 1.05 and
  // RV1 by 0.9.
  static const solver::ToleranceTable table = {
      {"R1", 0.05, 0.05}, {"RV1", -0.1, -0.1}, {"C1", 0.02, 0.02}, {"C3", 0.5, 0.5}, {"L1", 0.3, 0.3}};
  return table;
}

// One run against one golden file: change is applied to a fresh set of base parameters just before
// elaboration.
struct Variant {
  const char* golden;
  ElabMode mode;
  std::function<void(ElabParams&)> change;
};

TEST(Elaborate, PassivesMatchGolden) {
  const Circuit circuit = load("elab_passives.net");
  // The first two rows use identical parameters, so their golden files differ through the mode
  // alone. The other rows each switch on one feature in engine mode.
  const Variant variants[] = {
      {"elab_passives.engine.golden", ElabMode::Engine, [](ElabParams&) {}},
      {"elab_passives.dc.golden", ElabMode::Dc, [](ElabParams&) {}},
      {"elab_passives.noise.golden", ElabMode::Engine, [](ElabParams& p) { p.noise_on = true; }},
      {"elab_passives.tolerance.golden", ElabMode::Engine,
       [](ElabParams& p) {
         p.tolerance_on = true;
         p.tolerance_table = &passive_tolerances();
         p.tolerance_exempt = {"C3"};
       }},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.golden);
    // Built inside the loop because change modifies it; a shared record would carry noise_on into
    // the tolerance run.
    ElabParams p = passive_params();
    v.change(p);
    expect_dump(dump(elaborate_ok(circuit, p, v.mode)), v.golden);
  }
}

// Base parameters for the devices fixture. The op-amp model is left at its default here, and the
// variants that need the two-stage model switch it on themselves.
ElabParams device_params() {
  ElabParams p;
  p.rails = {{"vp", 15.0}, {"vn", -15.0}};
  p.input_net_a = "in";
  p.input_net_b = "in_b";
  p.diode_rs_spread = 0.1;
  p.flicker = {{"Q2", 1e-13}};
  return p;
}

TEST(Elaborate, DevicesMatchGolden) {
  const Circuit circuit = load("elab_devices.net");
  // Shared by several variants. The lambdas that call it capture it by reference, which works
  // because it lives until the end of the test, longer than the table that uses it.
  const auto two_stage = [](ElabParams& p) { p.two_stage_opamps = true; };
  const Variant variants[] = {
      {"elab_devices.single_stage.golden", ElabMode::Engine, [](ElabParams&) {}},
      {"elab_devices.two_stage.golden", ElabMode::Engine, two_stage},
      {"elab_devices.ideal.golden", ElabMode::Engine,
       [&](ElabParams& p) {
         two_stage(p);
         p.ideal_opamps = {"UQ", "UD", "U1", "U2", "U3", "U4", "U5", "U6", "U7", "U91", "U8"};
       }},
      {"elab_devices.noise.golden", ElabMode::Engine,
       [&](ElabParams& p) {
         two_stage(p);
         p.noise_on = true;
       }},
      {"elab_devices.frozen.golden", ElabMode::Engine,
       [](ElabParams& p) {
         p.frozen_parts = {"Q1", "Q6"};
       }},
      {"elab_devices.low_gain.golden", ElabMode::Engine,
       [&](ElabParams& p) {
         two_stage(p);
         p.opamp_gain = 3.0;
       }},
      {"elab_devices.dc.golden", ElabMode::Dc, two_stage},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.golden);
    ElabParams p = device_params();
    v.change(p);
    expect_dump(dump(elaborate_ok(circuit, p, v.mode)), v.golden);
  }
}

// elaborate_system is held to the same golden file as the DC variant above. Only elements are
// formatted here, while dump also appends capacitors, so both tests can pass only if DC mode
// yields no capacitor entries.
TEST(Elaborate, SystemIsDcModeOverTheWholeCircuit) {
  const Circuit circuit = load("elab_passives.net");
  const ElabParams p = passive_params();
  auto sys = solver::elaborate_system(circuit, p);
  // This has to be a fatal assertion, because the lines below dereference the result.
  ASSERT_TRUE(sys.has_value()) << sys.error();
  // Ground is a node but not an unknown, hence one less than the node count.
  EXPECT_EQ(sys->n, circuit.node_count - 1);
  std::vector<std::string> lines;
  for (const Element& e : sys->elements) lines.push_back(solver::fmt_element(e));
  expect_dump(lines, "elab_passives.dc.golden");
}

// --------------------------------------------------------------- errors ---

struct ErrorCase {
  const char* what;
  std::vector<PartSpec> parts;
  ElabMode mode = ElabMode::Engine;
  // The default is a callable that does nothing, not an empty std::function, because the loop
  // calls it for every row and calling an empty one throws.
  std::function<void(ElabParams&)> change = [](ElabParams&) {};
  // Names of internal nodes to remove once the circuit has been built. This is how a row provokes
  // a missing-node error that a circuit from make_circuit would not show by itself.
  std::vector<std::string> erase_nodes = {};
  const char* error = "";  // empty: elaborates without error
};

const std::vector<std::pair<std::string, std::string>> kAB = {{"1", "a"}, {"2", "b"}};
// Pins 2 and 6 share net b, which feeds the output back to the inverting input; the signal enters
// at pin 3 on net a. It suits the single op-amps with their output on pin 6, and other pinouts are
// written out where they are used.
const std::vector<std::pair<std::string, std::string>> kFollower = {{"3", "a"}, {"2", "b"}, {"6", "b"}};

// Each row expects either one exact error text or success. Where a row holds two faults, the text
// also shows which check runs first, so reordering checks in the elaborator can fail a row even
// though an error is still returned.
TEST(Elaborate, ErrorTexts) {
  const auto two_stage = [](ElabParams& p) { p.two_stage_opamps = true; };
  // Pins 3, 12 and 9 get nets of their own, so that a row can hang a resistor or capacitor on
  // exactly one of them. Without such a part these nets lead nowhere and no compensation is found.
  const std::vector<std::pair<std::string, std::string>> u7_pins = {{"5", "a"},  {"4", "b"},    {"10", "b"},
                                                                    {"3", "n3"}, {"12", "n12"}, {"9", "n9"}};
  // Many rows work as contrasts. A value of "abc" is an error on a connected resistor, but not
  // with an override, on an excluded part or with a pin on no net. An inductor of 10p with its
  // node erased reports the value, while 10m with the same node erased reports the node. Erasing
  // UD_x7 matters only with the two-stage model, whereas the typed TL071 needs its node even with
  // the default parameters.
  const ErrorCase cases[] = {
      {.what = "letters do not mix with a point",
       .parts = {{"R1", "4.7k", "R", kAB}},
       .error = "R1: hodnota '4.7k'"},
      {.what = "zero resistance", .parts = {{"R1", "0", "R", kAB}}, .error = "R1: hodnota '0'"},
      {.what = "negative resistance", .parts = {{"R1", "-100", "R", kAB}}, .error = "R1: hodnota '-100'"},
      {.what = "infinite resistance", .parts = {{"R1", "inf", "R", kAB}}, .error = "R1: hodnota 'inf'"},
      {.what = "NaN resistance", .parts = {{"R1", "nan", "R", kAB}}, .error = "R1: hodnota 'nan'"},
      {.what = "the whole text is quoted",
       .parts = {{"R1", "abc/1%", "R", kAB}},
       .error = "R1: hodnota 'abc/1%'"},
      {.what = "note after the slash", .parts = {{"R1", " 10k /5%", "R", kAB}}},
      {.what = "override instead of a bad text",
       .parts = {{"R1", "abc", "R", kAB}},
       .change = [](ElabParams& p) { p.r_values["R1"] = 1e3; }},
      {.what = "bad value on no net", .parts = {{"R1", "abc", "R", {{"1", "a"}}}}},
      {.what = "excluded part",
       .parts = {{"R1", "abc", "R", kAB}},
       .change = [](ElabParams& p) { p.excluded = {"R1"}; }},
      {.what = "unknown part", .parts = {{"X1", "abc", "NoSuchPart", kAB}}},
      {.what = "empty part", .parts = {{"X1", "abc", "", kAB}}},
      {.what = "potentiometer",
       .parts = {{"RV1", "10kk", "R_Potentiometer", {{"1", "a"}, {"2", "b"}, {"3", "c"}}}},
       .error = "RV1: hodnota '10kk'"},
      {.what = "capacitor, engine mode", .parts = {{"C1", "4N7", "C", kAB}}, .error = "C1: hodnota '4N7'"},
      {.what = "capacitor, DC mode: value never read",
       .parts = {{"C1", "4N7", "C", kAB}},
       .mode = ElabMode::Dc},
      {.what = "negative capacitance", .parts = {{"C1", "-1e-9", "C", kAB}}, .error = "C1: hodnota '-1e-9'"},
      {.what = "infinite capacitance", .parts = {{"C1", "inf", "CP", kAB}}, .error = "C1: hodnota 'inf'"},
      {.what = "zero capacitance", .parts = {{"C1", "0", "C", kAB}}},
      {.what = "inductance", .parts = {{"L1", "100p", "L", kAB}}, .error = "L1: hodnota '100p'"},
      {.what = "infinite inductance", .parts = {{"L1", "inf", "L", kAB}}, .error = "L1: hodnota 'inf'"},
      {.what = "negative inductance: a short", .parts = {{"L1", "-0.001", "L", kAB}}},
      {.what = "inductor node",
       .parts = {{"L1", "10m", "L", kAB}},
       .erase_nodes = {"L1_xl"},
       .error = "L1: chýba vnútorný uzol"},
      {.what = "value before node",
       .parts = {{"L1", "10p", "L", kAB}},
       .erase_nodes = {"L1_xl"},
       .error = "L1: hodnota '10p'"},
      {.what = "coil node _e",
       .parts = {{"L2", "", "L_Series_R", kAB}},
       .erase_nodes = {"L2_e"},
       .error = "L2: chýba vnútorný uzol"},
      {.what = "coil node _xl",
       .parts = {{"L2", "", "L_Series_R", kAB}},
       .erase_nodes = {"L2_xl"},
       .error = "L2: chýba vnútorný uzol"},
      {.what = "coil node _m",
       .parts = {{"L3", "", "R_Series_L", kAB}},
       .erase_nodes = {"L3_m"},
       .error = "L3: chýba vnútorný uzol"},
      {.what = "typed unit node",
       .parts = {{"U1", "", "TL071", kFollower}},
       .erase_nodes = {"U1_x6"},
       .error = "U1: chýba vnútorný uzol sekcie 6"},
      {.what = "generic unit node, two-stage",
       .parts = {{"UD", "", "TL072", {{"5", "a"}, {"6", "b"}, {"7", "b"}}}},
       .change = two_stage,
       .erase_nodes = {"UD_x7"},
       .error = "UD: chýba vnútorný uzol sekcie 7"},
      {.what = "generic unit node, single-stage",
       .parts = {{"UD", "", "TL072", {{"5", "a"}, {"6", "b"}, {"7", "b"}}}},
       .erase_nodes = {"UD_x7"}},
      {.what = "unit node of a unit on no net", .parts = {{"U1", "", "TL071", {{"3", "a"}, {"6", "b"}}}}},
      {.what = "no compensation capacitor",
       .parts = {{"U6", "", "LM301", kFollower}},
       .error = "U6: LM301 bez kompenzačného C"},
      {.what = "no compensation capacitor, no pins",
       .parts = {{"U6", "", "LM301", {}}},
       .error = "U6: LM301 bez kompenzačného C"},
      {.what = "unreadable compensation capacitor stays a capacitor",
       .parts = {{"C6", "x", "C", {{"1", "c1"}, {"2", "c8"}}},
                 {"U6", "", "LM301", {{"3", "a"}, {"2", "b"}, {"6", "b"}, {"1", "c1"}, {"8", "c8"}}}},
       .error = "C6: hodnota 'x'"},
      {.what = "compensation capacitor found after the op-amp",
       .parts = {{"U6", "", "LM301", {{"3", "a"}, {"2", "b"}, {"6", "b"}, {"1", "c1"}, {"8", "c8"}}},
                 {"C6", "30p", "C", {{"1", "c1"}, {"2", "c8"}}}}},
      {.what = "only part C counts as compensation",
       .parts = {{"U6", "", "LM301", {{"3", "a"}, {"2", "b"}, {"6", "b"}, {"1", "c1"}, {"8", "c8"}}},
                 {"C6", "30p", "CP", {{"1", "c1"}, {"2", "c8"}}}},
       .error = "U6: LM301 bez kompenzačného C"},
      {.what = "no compensation network",
       .parts = {{"U7", "", "uA709", u7_pins}},
       .error = "U7: bez kompenzačného C"},
      {.what = "network capacitor unreadable",
       .parts = {{"U7", "", "uA709", u7_pins}, {"CN", "x", "C", {{"1", "n12"}, {"2", "GND"}}}},
       .error = "U7: bez kompenzačného C"},
      {.what = "network capacitor of zero",
       .parts = {{"U7", "", "uA709", u7_pins}, {"CN", "0", "C", {{"1", "n12"}, {"2", "GND"}}}},
       .error = "U7: bez kompenzačného C"},
      {.what = "network members are not elaborated",
       .parts = {{"U7", "", "uA709", u7_pins},
                 {"CN", "100p", "C", {{"1", "n12"}, {"2", "GND"}}},
                 {"RN", "bad", "R", {{"1", "n3"}, {"2", "b"}}},
                 {"CM", "bad", "C", {{"1", "n9"}, {"2", "GND"}}}}},
      {.what = "pin on no net never matches an absent net",
       .parts = {{"U7", "", "uA709", {{"5", "a"}, {"4", "b"}, {"10", "b"}}},
                 {"CN", "100p", "C", {{"2", "GND"}}}},
       .error = "U7: bez kompenzačného C"},
      {.what = "first error in component order",
       .parts = {{"R1", "bad", "R", kAB}, {"C1", "bad", "C", kAB}},
       .error = "R1: hodnota 'bad'"},
      {.what = "first error in component order, reversed",
       .parts = {{"C1", "bad", "C", kAB}, {"R1", "bad", "R", kAB}},
       .error = "C1: hodnota 'bad'"},
  };
  for (const ErrorCase& tc : cases) {
    SCOPED_TRACE(tc.what);
    Circuit circuit = make_circuit(tc.parts);
    // Requiring exactly one removal proves that the node existed under this name. A misspelled or
    // renamed node would otherwise leave the circuit intact and the row would test something else.
    // The assertion is fatal, so it ends the whole test and the later rows do not run.
    for (const std::string& name : tc.erase_nodes) ASSERT_EQ(circuit.nodes.erase(name), 1u) << name;
    ElabParams p;
    tc.change(p);
    const auto out = solver::elaborate(circuit, p, tc.mode);
    // The error field is a C string, so an empty one is recognised by its first character.
    // Comparing the pointer with "" would compare addresses.
    if (*tc.error == '\0') {
      EXPECT_TRUE(out.has_value()) << out.error();
    } else {
      // Fatal, because error() may only be called when there is no value.
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error(), tc.error);
    }
  }
}

// --------------------------------------------------------- element order ---

std::vector<std::string> kinds_and_values(const ElabOutput& out) {
  std::vector<std::string> s;
  for (const Element& e : out.elements) s.push_back(solver::fmt_element(e));
  return s;
}

// The expected order is the components as listed, then the rails, then input a, input b and the
// extra inputs. The node numbers appear in the expected text, so adding a net to the circuit can
// renumber it.
TEST(Elaborate, ElementOrder) {
  ElabParams p;
  p.rails = {{"vp", 10.0}};
  p.input_net_a = "a";
  p.input_net_b = "b";
  p.extra_input_nets = {"c"};
  // Nets: GND 0, a 1, b 2, c 3, vp 4.
  const PartSpec r1{"R1", "1k", "R", kAB};
  const PartSpec r2{"R2", "2k", "R", {{"1", "b"}, {"2", "GND"}}};
  const PartSpec q1{"Q1", "", "BC547", {{"1", "vp"}, {"2", "b"}, {"3", "c"}}};
  const std::string e_r1 = "R { a: 1, b: 2, g: 0.001 }";
  const std::string e_r2 = "R { a: 2, b: 0, g: 0.0005 }";
  const std::string e_q1 =
      "Bjt { c: 4, b: 2, e: 3, is_: 1.1e-11, nf: 1.33, bf: 162.0, br: 5.0, npn: true, nq: 0.0, xc: 0.0, "
      "xb: 0.0, lin: None }";
  // A rail is a conductance to ground with a parallel current source. At 10 V and g = 10 the
  // current is 10 * 10 = 100, which holds the unloaded node at 100 / 10 = 10 V.
  const std::vector<std::string> rail = {"R { a: 4, b: 0, g: 10.0 }", "Isrc { a: 4, b: 0, i: 100.0 }"};
  // Engine mode emits only the 100 ohm resistor of each input (g = 0.01), with no Isrc next to it.
  const std::vector<std::string> engine_inputs = {"R { a: 1, b: 0, g: 0.01 }", "R { a: 2, b: 0, g: 0.01 }",
                                                  "R { a: 3, b: 0, g: 0.01 }"};
  // DC mode adds the source as well, directly after its resistor. The input voltages are left at
  // their defaults here, and the currents come out as 0.
  const std::vector<std::string> dc_inputs = {"R { a: 1, b: 0, g: 0.01 }", "Isrc { a: 1, b: 0, i: 0.0 }",
                                              "R { a: 2, b: 0, g: 0.01 }", "Isrc { a: 2, b: 0, i: 0.0 }",
                                              "R { a: 3, b: 0, g: 0.01 }", "Isrc { a: 3, b: 0, i: 0.0 }"};
  // The first list is taken by value and extended, so the named lists stay unchanged and can be
  // used in several expectations.
  const auto cat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The same three parts in opposite orders. Only the component elements change places; the node
  // numbers, the rail and the inputs stay the same, so numbering does not follow the order of the
  // parts.
  const Circuit forward = make_circuit({r1, q1, r2});
  const Circuit backward = make_circuit({r2, q1, r1});
  EXPECT_EQ(kinds_and_values(elaborate_ok(forward, p, ElabMode::Engine)),
            cat(cat({e_r1, e_q1, e_r2}, rail), engine_inputs));
  EXPECT_EQ(kinds_and_values(elaborate_ok(backward, p, ElabMode::Engine)),
            cat(cat({e_r2, e_q1, e_r1}, rail), engine_inputs));
  EXPECT_EQ(kinds_and_values(elaborate_ok(forward, p, ElabMode::Dc)),
            cat(cat({e_r1, e_q1, e_r2}, rail), dc_inputs));
  // Without components only the sources remain; rails off drops them.
  const Circuit only_nets = make_circuit({{"X", "", "", {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "vp"}}}});
  EXPECT_EQ(kinds_and_values(elaborate_ok(only_nets, p, ElabMode::Engine)), cat(rail, engine_inputs));
  // The record is reused from here on, so this must stay after the checks that expect the rail.
  p.rails_on = false;
  EXPECT_EQ(kinds_and_values(elaborate_ok(only_nets, p, ElabMode::Engine)), engine_inputs);
}

// ------------------------------------------------------------- op-amps ---

struct OpAmpCheck {
  const char* what;
  std::vector<PartSpec> parts;
  std::function<void(ElabParams&)> change;
  double gbw;   // Hz: gm/(2*pi*C)
  double slew;  // V/s: ilim/C
  double gain;  // input-stage DC gain gm/g
};

// Finds the (single) OpAmp2 and the capacitor and resistor on its internal node.
void check_two_stage(const ElabOutput& out, const OpAmpCheck& want) {
  // The three pointers found here refer into out, which has to stay alive for the whole function.
  const el::OpAmp2* amp = nullptr;
  for (const Element& e : out.elements)
    if (const auto* a = e.get_if<el::OpAmp2>()) amp = a;
  // A fatal assertion in a helper returns from the helper only, so the caller's loop still goes on
  // to the next op-amp.
  ASSERT_NE(amp, nullptr);
  // The internal node x ties the parts together. The capacitor must be stored with x first and
  // ground second; an entry the other way round would not be found.
  const solver::CapEntry* cap = nullptr;
  for (const auto& c : out.capacitors)
    if (c.a == amp->x && c.b == 0) cap = &c;
  ASSERT_NE(cap, nullptr);
  // The resistor from x to ground sets the gain at DC: a current gm * v into conductance g gives a
  // voltage of v * gm / g.
  const el::R* load = nullptr;
  for (const Element& e : out.elements)
    if (const auto* r = e.get_if<el::R>(); r && r->a == amp->x && r->b == 0) load = r;
  ASSERT_NE(load, nullptr);
  // A few roundings of the constants: relative 1e-12.
  EXPECT_NEAR(amp->gm / (2.0 * std::numbers::pi * cap->c), want.gbw, want.gbw * 1e-12);
  // At the current limit the capacitor voltage can change no faster than ilim / C, which is the
  // slew rate.
  EXPECT_NEAR(amp->ilim / cap->c, want.slew, want.slew * 1e-12);
  EXPECT_NEAR(amp->gm / load->g, want.gain, want.gain * 1e-12);
}

// Checks the ratios and not the single values of gm, ilim and g, because the ratios decide how the
// amplifier behaves. A model that scales gm, ilim, C and g together would still pass.
TEST(Elaborate, OpAmpBandwidthAndSlewFollowTheConstants) {
  const auto follower = [](const char* part) { return PartSpec{"U1", "", part, kFollower}; };
  const auto none = [](ElabParams&) {};
  // 45000 / 200000 = 0.225. Typed op-amps scale their own gain by this, so the T1 row expects
  // 45000 * 0.225 = 10125 and the T4 row 200000 * 0.225 = 45000. The generic row uses opamp_gain
  // directly, without scaling.
  const double s = 45000.0 / 200000.0;  // gain scale at the default gain
  // The two T5 rows differ in the external capacitor: halving it from 30 to 15 pF doubles both
  // bandwidth and slew rate. For T6 with 100 pF the formulas give 0.003 / 1e-10 = 3e7 Hz and
  // 0.0015 / 1e-10 = 1.5e7 V/s.
  const OpAmpCheck checks[] = {
      {"generic",
       {{"U1", "", "TL072", {{"3", "a"}, {"2", "b"}, {"1", "b"}}}},
       [](ElabParams& p) {
         p.opamp_gbw = 1e6;
         p.opamp_slew = 5e5;
         p.opamp_gain = 1e5;
       },
       1e6,
       5e5,
       1e5},
      {"T1", {follower("TL071")}, none, 5e6, 3e6, 45000.0 * s},
      {"T2", {follower("LF356")}, none, 5e6, 1.2e7, 300000.0 * s},
      {"T3", {{"U1", "", "MC1458_B", {{"5", "a"}, {"6", "b"}, {"7", "b"}}}}, none, 1e6, 8e5, 160000.0 * s},
      {"T4", {follower("uA741")}, none, 1e6, 5e5, 200000.0 * s},
      {"T5 with 30 pF",
       {{"U1", "", "LM301", {{"3", "a"}, {"2", "b"}, {"6", "b"}, {"1", "c1"}, {"8", "c8"}}},
        {"C1", "30p", "C", {{"1", "c1"}, {"2", "c8"}}}},
       none,
       1e6,
       5e5,
       130000.0 * s},
      {"T5 with 15 pF",
       {{"U1", "", "LM301", {{"3", "a"}, {"2", "b"}, {"6", "b"}, {"1", "c1"}, {"8", "c8"}}},
        {"C1", "15p", "C", {{"1", "c1"}, {"2", "c8"}}}},
       [](ElabParams& p) { p.opamp_gain = 200000.0; },
       2e6,
       1e6,
       130000.0},  // full gain: s = 1
      // The network capacitance Cn sets gm = 0.003*(2*pi*30p)/Cn and
      // ilim = 0.0015*30p/Cn against the fixed 30 pF: GBW 0.003/Cn, slew 0.0015/Cn.
      {"T6 with 100 pF",
       {{"U1", "", "uA709", {{"5", "a"}, {"4", "b"}, {"10", "b"}, {"12", "n12"}}},
        {"CN", "100p", "C", {{"1", "n12"}, {"2", "GND"}}}},
       none,
       0.003 / 100e-12,
       0.0015 / 100e-12,
       45000.0 * s},
  };
  for (const OpAmpCheck& check : checks) {
    SCOPED_TRACE(check.what);
    ElabParams p;
    // Needed for the generic row, since the single-stage model does without an internal node and
    // check_two_stage would find no OpAmp2.
    p.two_stage_opamps = true;
    check.change(p);
    // The temporary output lives until the end of this full expression, so the pointers taken
    // inside the helper stay valid.
    check_two_stage(elaborate_ok(make_circuit(check.parts), p, ElabMode::Engine), check);
  }
}

// ---------------------------------------------------- pins and helpers ---

TEST(Elaborate, PinResolution) {
  // Nets a, b and c become nodes 1, 2 and 3. Pin 2 of R2 is left out on purpose and stands for an
  // unconnected pin.
  const Circuit c =
      make_circuit({{"R1", "1k", "R", {{"1", "a"}, {"2", "b"}}}, {"R2", "1k", "R", {{"1", "c"}}}});
  const std::vector<solver::PinOverride> none;
  EXPECT_EQ(solver::pin_node(c, none, "R1", "2"), std::optional<solver::NodeId>(2));
  EXPECT_EQ(solver::pin_node(c, none, "R2", "2"), std::nullopt);  // on no net
  // The first override of a pin key wins, and the netlist is not consulted.
  const std::vector<solver::PinOverride> over = {{"R1.2", "c"}, {"R1.2", "a"}, {"R1.1", "missing"}};
  EXPECT_EQ(solver::pin_node(c, over, "R1", "2"), std::optional<solver::NodeId>(3));
  EXPECT_EQ(solver::pin_node(c, over, "R1", "1"), std::nullopt);  // the net is no node
  EXPECT_EQ(solver::pin_node(c, over, "R2", "2"), std::nullopt);
  EXPECT_EQ(solver::pin_net(c, c.components[0], "1"), std::optional<std::string_view>("a"));
  EXPECT_EQ(solver::pin_net(c, c.components[1], "2"), std::nullopt);
  // The node name is the reference followed by the suffix, here R1_xl, which a resistor does not
  // have.
  EXPECT_EQ(solver::internal_node(c, "R1", "_xl").error(), "R1: chýba vnútorný uzol");

  // Re-wired pins take part in elaboration.
  ElabParams p;
  // Without this override R2 would be left out, because its pin 2 is on no net. With it, R2 runs
  // from node 3 to ground.
  p.pin_overrides = {{"R2.2", "GND"}};
  EXPECT_EQ(kinds_and_values(elaborate_ok(c, p, ElabMode::Dc)),
            (std::vector<std::string>{"R { a: 1, b: 2, g: 0.001 }", "R { a: 3, b: 0, g: 0.001 }"}));

  std::vector<Element> elements;
  // An unknown net is skipped silently and the list stays untouched. The next call appends to the
  // same list: 1 V behind 10 ohms becomes g = 1 / 10 = 0.1 and i = 1 * 0.1 = 0.1.
  solver::add_input_source(c, "missing", 1.0, 10.0, elements);
  EXPECT_TRUE(elements.empty());
  solver::add_input_source(c, "b", 1.0, 10.0, elements);
  EXPECT_EQ(kinds_and_values({elements, {}}),
            (std::vector<std::string>{"R { a: 2, b: 0, g: 0.1 }", "Isrc { a: 2, b: 0, i: 0.1 }"}));
}

// The wiper position is limited to 1e-6 up to 0.999999. At exactly 0 or 1 one half would have zero
// resistance and its conductance 1 / r would be infinite; with the limit, 10k at position 0 gives
// 0.01 ohm and a conductance of about 100.
TEST(Elaborate, PotentiometerPositionIsKeptOffTheEnds) {
  const Circuit c = make_circuit({{"RV1", "10k", "R_Potentiometer", {{"1", "a"}, {"2", "w"}, {"3", "GND"}}}});
  struct Case {
    double x;
    double r1, r2;
  };
  // The resistances are written with the same arithmetic as the result, because the comparison
  // below is exact. 1.0 - 0.999999 is not the same double as 1e-6, so simplifying it would break
  // the row for position 1.
  const Case cases[] = {
      {0.0, 1e4 * 1e-6, 1e4 * (1.0 - 1e-6)},
      {-3.0, 1e4 * 1e-6, 1e4 * (1.0 - 1e-6)},
      {1.0, 1e4 * 0.999999, 1e4 * (1.0 - 0.999999)},
      {NAN, 1e4 * 1e-6, 1e4 * (1.0 - 1e-6)},  // max ignores NaN
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.x);
    ElabParams p;
    p.pots["RV1"] = tc.x;
    const ElabOutput out = elaborate_ok(c, p, ElabMode::Dc);
    // Fatal, because the next two lines index the list and elaborate_ok returns an empty one on an
    // error.
    ASSERT_EQ(out.elements.size(), 2u);
    EXPECT_EQ(out.elements[0].as<el::R>().g, 1.0 / tc.r1);
    EXPECT_EQ(out.elements[1].as<el::R>().g, 1.0 / tc.r2);
  }
}

TEST(Elaborate, CompensationSearches) {
  // The parts probe the edges of both searches. CC touches only one compensation pin, so it is no
  // compensation capacitor. CN1 has an unreadable value yet still belongs to the network, as does
  // CM with a single connected pin. RX sits on n3 but is a potentiometer and stays out. CN2 is a
  // CP, which the network accepts although the search for U6 takes only part C.
  const Circuit c = make_circuit({
      {"U6", "", "LM301", {{"3", "a"}, {"2", "b"}, {"6", "b"}, {"1", "c1"}, {"8", "c8"}}},
      {"CA", "30p", "C", {{"1", "c8"}, {"2", "c1"}}},
      {"CB", "10p", "C", {{"1", "c1"}, {"2", "c8"}}},
      {"CC", "10p", "C", {{"1", "c1"}}},
      {"U7", "", "uA709", {{"5", "a"}, {"4", "b"}, {"10", "b"}, {"3", "n3"}, {"12", "n12"}, {"9", "n9"}}},
      {"CN1", "bad", "C", {{"1", "n12"}, {"2", "GND"}}},
      {"RN", "1k", "R", {{"1", "b"}, {"2", "n3"}}},
      {"RX", "1k", "R_Potentiometer", {{"1", "n3"}, {"2", "GND"}}},
      {"CN2", "47p", "CP", {{"1", "GND"}, {"2", "n12"}}},
      {"CM", "3p", "C", {{"2", "n9"}}},
  });
  const auto caps = solver::collect_comp_caps(c);
  ASSERT_EQ(caps.size(), 2u);  // both orientations, in component order
  EXPECT_EQ(caps[0].cap_ref, "CA");
  EXPECT_EQ(caps[0].capacitance, 30e-12);
  EXPECT_EQ(caps[1].cap_ref, "CB");
  const auto nets = solver::collect_comp_networks(c);
  ASSERT_EQ(nets.size(), 1u);
  EXPECT_EQ(nets[0].opamp_ref, "U7");
  EXPECT_EQ(nets[0].members, (std::vector<std::string>{"CN1", "RN", "CN2", "CM"}));
  EXPECT_EQ(nets[0].capacitance, 47e-12);  // the later capacitor on pin 12 decides

  // The op-amp model takes the first compensation capacitor; CA and CB are
  // not elaborated, CC has a pin on no net.
  ElabParams p;
  // Two capacitors remain, one per op-amp. The 47 pF of the network is absent because it acts
  // through gm and ilim, while the capacitor on the node of U7 stays at 30 pF.
  const ElabOutput out = elaborate_ok(c, p, ElabMode::Engine);
  std::vector<double> cap_values;
  for (const auto& e : out.capacitors) cap_values.push_back(e.c);
  EXPECT_EQ(cap_values, (std::vector<double>{30e-12, 3e-11}));  // U6_x6, then U7_x10
}

}  // namespace
