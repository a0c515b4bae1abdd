#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "solver/circuit.hpp"

namespace {

using NodeList = std::vector<std::pair<std::string, std::size_t>>;

// The node map in number order (names sharing a number keep map order).
NodeList numbered(const solver::Circuit& c) {
  NodeList out(c.nodes.begin(), c.nodes.end());
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  return out;
}

// A netlist with the given components (ref, part) and nets (name, pins).
solver::Netlist make_netlist(std::vector<std::pair<std::string, std::string>> parts,
                             std::vector<std::pair<std::string, std::vector<std::string>>> nets) {
  solver::Netlist nl;
  for (auto& [ref, part] : parts) nl.components.push_back({ref, "", part});
  for (auto& [name, pins] : nets) {
    for (const auto& pin : pins) nl.pin_nets[pin] = name;
    nl.nets[name] = pins;
  }
  return nl;
}

TEST(NetlistToCircuit, FixtureOrder) {
  auto c = solver::circuit_from_file(ZEL_TEST_DATA "/numbering.net");
  ASSERT_TRUE(c) << c.error();
  // Ground, sorted nets, op-amp units (U1 pin 6, U2 pins 1 and 7, U3 pins 8
  // and 14; U4 is single-stage and has none), then the inductor parts in
  // component order.
  const NodeList expect = {
      {"GND", 0},    {"a", 1},      {"b", 2},      {"in", 3},     {"out", 4},   {"U1_x6", 5},
      {"U2_x1", 6},  {"U2_x7", 7},  {"U3_x8", 8},  {"U3_x14", 9}, {"L1_xl", 10}, {"T1_xl", 11},
      {"T1_e", 12},  {"T2_xl", 13}, {"T2_m", 14},
  };
  EXPECT_EQ(numbered(*c), expect);
  EXPECT_EQ(c->node_count, 15u);
  EXPECT_EQ(c->unknowns(), 14u);
  // The netlist is carried over unchanged.
  EXPECT_EQ(c->components.size(), 8u);
  EXPECT_EQ(c->pin_nets.at("U3.14"), "b");
}

TEST(NetlistToCircuit, SingleOpAmpWithAndWithoutOutput) {
  auto on_net = solver::netlist_to_circuit(
      make_netlist({{"U1", "TL071"}}, {{"GND", {}}, {"in", {"U1.3"}}, {"out", {"U1.6", "U1.2"}}}));
  EXPECT_EQ(numbered(on_net), (NodeList{{"GND", 0}, {"in", 1}, {"out", 2}, {"U1_x6", 3}}));
  EXPECT_EQ(on_net.node_count, 4u);

  auto off_net = solver::netlist_to_circuit(
      make_netlist({{"U1", "TL071"}}, {{"GND", {}}, {"in", {"U1.3"}}, {"out", {"U1.2"}}}));
  EXPECT_EQ(numbered(off_net), (NodeList{{"GND", 0}, {"in", 1}, {"out", 2}}));
  EXPECT_EQ(off_net.node_count, 3u);
}

TEST(NetlistToCircuit, NetNamesInByteOrder) {
  auto c = solver::netlist_to_circuit(
      make_netlist({}, {{"a", {}}, {"B", {}}, {"9", {}}, {"10", {}}, {"", {}}, {"ab", {}}, {"\xc3\xa1", {}}}));
  // No GND net: "GND" is still 0; the empty name first, a prefix before its extension,
  // bytes above 0x7f after ASCII.
  EXPECT_EQ(numbered(c), (NodeList{{"GND", 0}, {"", 1}, {"10", 2}, {"9", 3}, {"B", 4}, {"a", 5}, {"ab", 6},
                                   {"\xc3\xa1", 7}}));
  EXPECT_EQ(c.node_count, 8u);
}

TEST(NetlistToCircuit, OnlyGround) {
  auto c = solver::netlist_to_circuit(solver::Netlist{});
  EXPECT_EQ(numbered(c), (NodeList{{"GND", 0}}));
  EXPECT_EQ(c.node_count, 1u);
  EXPECT_EQ(c.unknowns(), 0u);
}

TEST(NetlistToCircuit, UnitNodesPrecedeInductorNodes) {
  // The inductor comes first among the components; its node is still numbered last.
  auto c = solver::netlist_to_circuit(
      make_netlist({{"L1", "L"}, {"U1", "MC1458_B"}, {"U2", "uA709"}, {"U3", "MC1458_A"}},
                   {{"n", {"U1.7", "U2.10", "U3.1", "L1.1"}}}));
  EXPECT_EQ(numbered(c),
            (NodeList{{"GND", 0}, {"n", 1}, {"U1_x7", 2}, {"U2_x10", 3}, {"U3_x1", 4}, {"L1_xl", 5}}));
}

TEST(NetlistToCircuit, ReusedNameIsRenumbered) {
  // A net named like an internal node: the internal node takes the name and
  // a new number; the net's old number stays counted without a name.
  auto c = solver::netlist_to_circuit(
      make_netlist({{"U1", "TL071"}, {"L1", "L"}}, {{"U1_x6", {"U1.6"}}, {"x", {}}}));
  EXPECT_EQ(numbered(c), (NodeList{{"GND", 0}, {"x", 2}, {"U1_x6", 3}, {"L1_xl", 4}}));
  EXPECT_EQ(c.node_count, 5u);
}

TEST(EnsureNode, ExistingAndNew) {
  auto c = solver::netlist_to_circuit(make_netlist({}, {{"in", {}}}));
  EXPECT_EQ(solver::ensure_node(c, "in"), 1u);
  EXPECT_EQ(solver::ensure_node(c, "GND"), 0u);
  EXPECT_EQ(c.node_count, 2u);
  EXPECT_EQ(solver::ensure_node(c, "probe"), 2u);
  EXPECT_EQ(c.node_count, 3u);
  EXPECT_EQ(solver::ensure_node(c, "probe"), 2u);
  EXPECT_EQ(c.node_count, 3u);
}

TEST(CircuitFromFile, ReaderErrorPassesThrough) {
  auto c = solver::circuit_from_file("/nonexistent/x.net");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "No such file or directory");
}

TEST(OpAmpUnitNodeName, Format) {
  EXPECT_EQ(solver::op_amp_unit_node_name("U3", "1"), "U3_x1");
  EXPECT_EQ(solver::op_amp_unit_node_name("U12", "14"), "U12_x14");
}

}  // namespace
