/*
 * Checks the lookups that turn a part or value name into a kind, a transistor set or a list of
 * op-amp units. Some tests walk the whole kParts and kValues tables to check hashes and counts,
 * while others look up single names, including ones that must be rejected. The counts are exact,
 * so adding a transistor or a single op-amp with units (3,2,6) to the table means updating the
 * expected numbers here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fnv.hpp"
#include "solver/part_names.hpp"

namespace {

using solver::PartKind;
using solver::ValueKind;

TEST(PartNames, HashesAreFnv1aOfTheText) {
  for (const auto& p : solver::part_names::kParts) EXPECT_EQ(p.hash, base::fnv1a64(p.text)) << p.text;
  for (const auto& v : solver::part_names::kValues) EXPECT_EQ(v.hash, base::fnv1a64(v.text)) << v.text;
  // One known constant, computed independently: FNV-1a 64 of "C".
  EXPECT_EQ(base::fnv1a64("C"), 0xaf63fe4c86022652ULL);
}

TEST(PartNames, KindsOfKicadSymbols) {
  struct Case {
    const char* part;
    PartKind kind;
  } cases[] = {
      {"R", PartKind::Resistor},         {"R_Potentiometer", PartKind::Pot}, {"C", PartKind::Capacitor},
      {"CP", PartKind::Capacitor},       {"L", PartKind::Inductor},          {"D", PartKind::Diode},
      {"LED", PartKind::Led},            {"D_Zener", PartKind::Zener},       {"SW_SPDT", PartKind::Spdt},
      {"Q_NPN_CBE", PartKind::Bjt},      {"Q_NJFET_DGS", PartKind::Jfet},    {"TL072", PartKind::OpAmpDual},
      {"TL074", PartKind::OpAmpQuad},    {"uA741", PartKind::OpAmpT4},       {"TL081", PartKind::OpAmpT7},
      {"", PartKind::Unknown},           {"r", PartKind::Unknown},           {"R ", PartKind::Unknown},
  };
  // The last three rows pin exact matching: an empty name, lower-case "r" and "R" with a trailing
  // space all give Unknown.
  for (const auto& c : cases) EXPECT_EQ(solver::part_kind(c.part), c.kind) << c.part;
}

TEST(PartNames, BjtParameterSets) {
  // Ten names in seven sets: two, two, one, one, two, one, one.
  std::vector<int> per_set(8, 0);
  // The set number indexes per_set directly, so an eighth set needs a ninth slot here and in the
  // expected vector. Slot 0 must stay 0: it would count transistors without a set.
  for (const auto& p : solver::part_names::kParts)
    if (p.kind == PartKind::Bjt) ++per_set[static_cast<std::size_t>(solver::bjt_set(p.text))];
  EXPECT_EQ(per_set, (std::vector<int>{0, 2, 2, 1, 1, 2, 1, 1}));
  EXPECT_EQ(solver::bjt_set("R"), 0);
}

// Joins the units in table order, so one string comparison checks their number, order and fields;
// a part without units gives "".
std::string units_text(std::string_view part) {
  std::string s;
  for (const auto& u : solver::op_amp_units(part)) {
    s += '(';
    s += u.p;
    s += ',';
    s += u.m;
    s += ',';
    s += u.o;
    s += ')';
  }
  return s;
}

TEST(PartNames, OpAmpUnitTables) {
  int singles_326 = 0;
  for (const auto& p : solver::part_names::kParts)
    if (units_text(p.text) == "(3,2,6)") ++singles_326;
  EXPECT_EQ(singles_326, 4);
  EXPECT_EQ(units_text("TL072"), "(3,2,1)(5,6,7)");
  EXPECT_EQ(units_text("TL074"), "(3,2,1)(5,6,7)(10,9,8)(12,13,14)");
  // Each half of the MC1458 is its own part name with one unit, whereas TL072 lists both units
  // under one name.
  EXPECT_EQ(units_text("MC1458_A"), "(3,2,1)");
  EXPECT_EQ(units_text("MC1458_B"), "(5,6,7)");
  EXPECT_EQ(units_text("uA709"), "(5,4,10)");
  EXPECT_EQ(units_text("TL081"), "");  // single-stage: no units
  EXPECT_EQ(units_text("R"), "");
  EXPECT_EQ(units_text("nonsense"), "");
}

TEST(PartNames, ValueNames) {
  EXPECT_EQ(solver::value_kind("1N914"), ValueKind::DiodeSeriesRs);
  EXPECT_EQ(solver::value_kind("1N4001"), ValueKind::DiodeRectifier);
  EXPECT_EQ(solver::value_kind("1N4007"), ValueKind::DiodeRectifier);
  EXPECT_EQ(solver::value_kind("12mH"), ValueKind::Coil12mH);
  EXPECT_EQ(solver::value_kind(""), ValueKind::Unknown);
  EXPECT_EQ(solver::value_kind(" 1N914"), ValueKind::Unknown);  // matched as written
}

}  // namespace
