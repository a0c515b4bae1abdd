#pragma once
// The one registry of library part names and value names that the solver
// recognises. A component's kind comes from the 64-bit FNV-1a hash of its
// `part` text, a device model variant from the hash of its `value` text;
// node numbering, elaboration and every later user read this table.
//
// Names follow the KiCad symbol libraries where a symbol there has the pin
// numbering our models assume, so that a schematic drawn with those symbols
// and exported as a netlist reads correctly:
//   R_Potentiometer*  1 = track end, 2 = wiper, 3 = track end
//   D, LED, D_Zener   1 = cathode, 2 = anode
//   Q_*_CBE, BC5xx    1 = collector, 2 = base, 3 = emitter
//   Q_NJFET_DGS       1 = drain, 2 = gate, 3 = source
//   TL072 / TL074     classic dual / quad op-amp pin-outs
//   TL071, uA741 ...  classic single op-amp pin-out (3 +, 2 -, 6 out)
// "C" must stay a capacitor name: the compensation-capacitor search of the
// elaborator compares the literal part text "C".
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/fnv.hpp"

namespace solver {

// What a part name makes of a component.
enum class PartKind : std::uint8_t {
  Unknown,
  Resistor,     // RESISTOR_PART
  Fixed1k,      // FIXED_1K_PART
  Pot,          // POT_PARTS
  Spst,         // SPST_PART
  Spdt,         // SPDT_PART
  Capacitor,    // CAPACITOR_PARTS
  Inductor,     // XL_PART: gyrator inductor, node "{}_xl"
  CoilLR,       // XL_E_PART: inductance then series resistance, nodes "{}_xl", "{}_e"
  CoilRL,       // XL_M_PART: series resistance then inductance, nodes "{}_xl", "{}_m"
  Diode,        // DIODE_PART
  Led,          // LED_PART
  Zener,        // ZENER_PART
  Bjt,          // BJT_PARTS (parameter set in PartName::variant)
  Jfet,         // JFET_PART
  Jfet2,        // JFET2_PART
  PmosArray,    // PMOS_ARRAY_PART
  OpAmpQuad,    // OPAMP_QUAD_PART
  OpAmpDual,    // OPAMP_DUAL_PART
  OpAmpT1,
  OpAmpT2,
  OpAmpT3,      // two names: one half each of a dual pin-out
  OpAmpT4,
  OpAmpT5,      // compensation capacitor between pins 1 and 8
  OpAmpT6,      // compensation network on pins 3, 12 and 9
  OpAmpT7,      // single-stage model; no unit table, no internal node
};

// What a value name selects.
enum class ValueKind : std::uint8_t {
  Unknown,
  DiodeSeriesRs,   // DIODE_PART as DiodeRs (closed form with series resistance)
  DiodeLeaky,      // DIODE_PART with is_ = 2e-6, n = 1.3 (germanium)
  DiodeRectifier,  // DIODE_PART with is_ = 1e-9, n = 1.9 (two names)
  LedLowVf,        // LED_PART with is_ = 2.7e-16
  LedHighVf,       // LED_PART with is_ = 1.2e-27
  Zener11V,        // ZENER_PART with vz = 11.221 V
  Coil12mH,        // XL_E_PART / XL_M_PART with L = 0.012 H, R = 5 ohm
};

// One amplifier of an op-amp package: pin-number texts.
struct OpAmpUnit {
  std::string_view p;  // non-inverting input
  std::string_view m;  // inverting input
  std::string_view o;  // output
};

struct PartName {
  std::string_view text;
  std::uint64_t hash;
  PartKind kind;
  // Bjt: parameter set 1..7 (B1..B7); op-amps: index into the unit tables.
  std::uint8_t variant;
};

struct ValueName {
  std::string_view text;
  std::uint64_t hash;
  ValueKind kind;
};

namespace part_names {

// Op-amp unit tables, shared by node numbering and elaboration.
inline constexpr OpAmpUnit kUnits326[] = {{"3", "2", "6"}};
inline constexpr OpAmpUnit kUnits321[] = {{"3", "2", "1"}};
inline constexpr OpAmpUnit kUnits567[] = {{"5", "6", "7"}};
inline constexpr OpAmpUnit kUnits5410[] = {{"5", "4", "10"}};
inline constexpr OpAmpUnit kUnitsDual[] = {{"3", "2", "1"}, {"5", "6", "7"}};
inline constexpr OpAmpUnit kUnitsQuad[] = {
    {"3", "2", "1"}, {"5", "6", "7"}, {"10", "9", "8"}, {"12", "13", "14"}};

// PartName::variant of the op-amp names indexes this list.
inline constexpr std::array<std::span<const OpAmpUnit>, 7> kUnitTables = {
    std::span<const OpAmpUnit>(), kUnits326, kUnits321, kUnits567, kUnits5410, kUnitsDual, kUnitsQuad};
inline constexpr std::uint8_t kNoUnits = 0, kU326 = 1, kU321 = 2, kU567 = 3, kU5410 = 4, kUDual = 5,
                              kUQuad = 6;

constexpr PartName part(std::string_view text, PartKind kind, std::uint8_t variant = 0) {
  return PartName{text, base::fnv1a64(text), kind, variant};
}
constexpr ValueName value(std::string_view text, ValueKind kind) {
  return ValueName{text, base::fnv1a64(text), kind};
}

using K = PartKind;

// Every part name the solver knows.
inline constexpr PartName kParts[] = {
    // passives
    part("R", K::Resistor),
    part("R_1k", K::Fixed1k),
    part("R_Potentiometer", K::Pot),
    part("R_Potentiometer_Trim", K::Pot),
    part("R_Potentiometer_Small", K::Pot),
    part("SW_SPST", K::Spst),
    part("SW_SPDT", K::Spdt),
    part("C", K::Capacitor),
    part("CP", K::Capacitor),
    part("L", K::Inductor),
    part("L_Series_R", K::CoilLR),
    part("R_Series_L", K::CoilRL),
    // junctions
    part("D", K::Diode),
    part("LED", K::Led),
    part("D_Zener", K::Zener),
    // bipolar transistors, by parameter set
    part("BC560", K::Bjt, 1),  // B1: PNP, bf 290
    part("BC559", K::Bjt, 1),
    part("Q_PNP_CBE", K::Bjt, 2),  // B2: PNP, bf 100
    part("BC557", K::Bjt, 2),
    part("BC337", K::Bjt, 3),      // B3: NPN, bf 60
    part("Q_NPN_CBE", K::Bjt, 4),  // B4: NPN, bf 100
    part("BC549", K::Bjt, 5),      // B5: NPN, bf 300
    part("BC550", K::Bjt, 5),
    part("BC547", K::Bjt, 6),  // B6: NPN, bf 162
    part("BC548", K::Bjt, 7),  // B7: NPN, bf 315
    // field-effect transistors
    part("Q_NJFET_DGS", K::Jfet),
    part("NJFET_DGS_LowVp", K::Jfet2),
    part("PMOS_Array_6", K::PmosArray),
    // op-amps
    part("TL074", K::OpAmpQuad, kUQuad),
    part("TL072", K::OpAmpDual, kUDual),
    part("TL071", K::OpAmpT1, kU326),
    part("LF356", K::OpAmpT2, kU326),
    part("MC1458_A", K::OpAmpT3, kU321),
    part("MC1458_B", K::OpAmpT3, kU567),
    part("uA741", K::OpAmpT4, kU326),
    part("LM301", K::OpAmpT5, kU326),
    part("uA709", K::OpAmpT6, kU5410),
    part("TL081", K::OpAmpT7, kNoUnits),
};

using V = ValueKind;

// Every value name that selects a device model.
inline constexpr ValueName kValues[] = {
    value("1N914", V::DiodeSeriesRs),
    value("1N34A", V::DiodeLeaky),
    value("1N4001", V::DiodeRectifier),
    value("1N4007", V::DiodeRectifier),
    value("LED_IR", V::LedLowVf),
    value("LED_Blue", V::LedHighVf),
    value("BZX79C11", V::Zener11V),
    value("12mH", V::Coil12mH),
};

constexpr bool all_hashes_distinct() {
  std::array<std::uint64_t, std::size(kParts) + std::size(kValues)> h{};
  std::size_t n = 0;
  for (const auto& p : kParts) h[n++] = p.hash;
  for (const auto& v : kValues) h[n++] = v.hash;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (h[i] == h[j]) return false;
  return true;
}
static_assert(all_hashes_distinct(), "two registered names share an FNV-1a hash");

constexpr bool no_empty_name() {
  for (const auto& p : kParts)
    if (p.text.empty()) return false;
  for (const auto& v : kValues)
    if (v.text.empty()) return false;
  return true;
}
// An empty part or value text matches nothing.
static_assert(no_empty_name());

constexpr std::size_t count_kind(PartKind k) {
  std::size_t n = 0;
  for (const auto& p : kParts) n += p.kind == k;
  return n;
}
static_assert(count_kind(K::Pot) == 3 && count_kind(K::Capacitor) == 2 && count_kind(K::Bjt) == 10 &&
              count_kind(K::OpAmpT3) == 2);

}  // namespace part_names

// Position in kParts of the entry whose hash equals that of the text;
// kNoPart when none. (Indices rather than pointers keep these usable in
// constant expressions under the undefined-behaviour sanitizer.)
inline constexpr std::size_t kNoPart = static_cast<std::size_t>(-1);
constexpr std::size_t find_part_index(std::string_view part) noexcept {
  const std::uint64_t h = base::fnv1a64(part);
  for (std::size_t i = 0; i < std::size(part_names::kParts); ++i)
    if (part_names::kParts[i].hash == h) return i;
  return kNoPart;
}

// The registry entry of a part text; nullptr when none.
constexpr const PartName* find_part(std::string_view part) noexcept {
  const std::size_t i = find_part_index(part);
  return i == kNoPart ? nullptr : &part_names::kParts[i];
}

constexpr PartKind part_kind(std::string_view part) noexcept {
  const std::size_t i = find_part_index(part);
  return i == kNoPart ? PartKind::Unknown : part_names::kParts[i].kind;
}

constexpr ValueKind value_kind(std::string_view value) noexcept {
  const std::uint64_t h = base::fnv1a64(value);
  for (const auto& v : part_names::kValues)
    if (v.hash == h) return v.kind;
  return ValueKind::Unknown;
}

// The unit table of an op-amp part; empty for every other part and for the
// single-stage kind, which has no units.
constexpr std::span<const OpAmpUnit> op_amp_units(std::string_view part) noexcept {
  const std::size_t i = find_part_index(part);
  if (i == kNoPart || part_names::kParts[i].kind < PartKind::OpAmpQuad) return {};
  return part_names::kUnitTables[part_names::kParts[i].variant];
}

// Bipolar parameter set 1..7 of a part, 0 when it is not a transistor name.
constexpr int bjt_set(std::string_view part) noexcept {
  const std::size_t i = find_part_index(part);
  return i != kNoPart && part_names::kParts[i].kind == PartKind::Bjt ? part_names::kParts[i].variant : 0;
}

// The part name of a kind with one name (the first for kinds with several).
constexpr std::string_view part_name_of(PartKind kind) noexcept {
  for (const auto& p : part_names::kParts)
    if (p.kind == kind) return p.text;
  return {};
}

static_assert(part_kind("C") == PartKind::Capacitor);
static_assert(op_amp_units("TL074").size() == 4 && op_amp_units("TL081").empty());

}  // namespace solver
