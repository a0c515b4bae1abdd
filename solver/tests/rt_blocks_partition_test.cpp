// Partition of elaborated circuits into engine blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rt_blocks_fixtures.hpp"
#include "solver/rt_blocks_spec.hpp"

namespace {

using solver::BlockSpec;
using solver::InputSource;

// Renders elements through fmt_element, so one list comparison pins the order of the elements,
// their block-local node numbers and their conductances.
std::vector<std::string> texts(const std::vector<solver::Element>& elements) {
  std::vector<std::string> out;
  for (const auto& e : elements) out.push_back(solver::fmt_element(e));
  return out;
}

// Resolves the input nodes first, because partition_blocks takes them as an argument. A failure
// there is passed on unchanged, so an error a test sees can come from either call.
base::Result<solver::BlockPartition> partition(const solver::Circuit& circuit,
                                               const solver::ElabParams& params,
                                               const std::vector<BlockSpec>& specs) {
  auto inputs = solver::block_input_nodes(circuit, params);
  if (!inputs) return inputs.failure();
  // The tests check structure only, so zero volts on each circuit node will do.
  const std::vector<double> x_dc(circuit.node_count, 0.0);
  return solver::partition_blocks(circuit, params, specs, *inputs, x_dc);
}

// Nodes: GND 0, in 1, inb 2, n1 3, n2 4, n3 5.
std::vector<BlockSpec> ladder_specs() {
  // A load reads net, resistance, target, and an empty target means ground: 2000 on n2 becomes
  // 1/2000 = 0.0005 S to node 0. The circuit has no net "nowhere" or "unknown"; the partition must
  // still succeed, with no node for the first and no element for the second.
  return {{std::nullopt, "b1", {"in", "n1"}, {}, false},
          {std::nullopt, "b2", {"n2", "nowhere"}, {{"n2", 2000.0, ""}, {"unknown", 1.0, ""}}, false},
          {std::nullopt, "b3", {"n3"}, {{"n3", 5000.0, "n1"}}, false}};
}

TEST(BlockInputNodes, InOrderAndMissing) {
  const auto circuit = rt_test::load_circuit("rt_ladder");
  auto params = rt_test::fixture_params();
  params.extra_input_nets = {"n2", "n1"};
  const auto nodes = solver::block_input_nodes(circuit, params);
  ASSERT_TRUE(nodes) << nodes.error();
  // The fixed inputs in and inb come first, then the extra nets in the order given: n2 is node 4
  // and n1 is node 3, so a sorted result would fail here.
  EXPECT_EQ(*nodes, (std::vector<std::uint64_t>{1, 2, 4, 3}));
  params.extra_input_nets.push_back("missing");
  const auto missing = solver::block_input_nodes(circuit, params);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "model: uzol bloku");
}

TEST(PartitionBlocks, LadderWithPortsAndLoads) {
  const auto circuit = rt_test::load_circuit("rt_ladder");
  const auto p = partition(circuit, rt_test::fixture_params(), ladder_specs());
  ASSERT_TRUE(p) << p.error();
  // A size counts the block's own known nets and then its ports. In b3, n3 is local node 1, the
  // port on n2 is 2 and the port its load opens on n1 is 3.
  EXPECT_EQ(p->sizes, (std::vector<std::uint64_t>{2, 2, 3}));

  // own elements; the input resistance of "in"; R9 on "inb" is in no block
  EXPECT_EQ(texts(p->elements[0]),
            (std::vector<std::string>{"R { a: 1, b: 2, g: 0.001 }", "R { a: 1, b: 0, g: 0.01 }"}));
  // port resistor of n1, own R2, then the load to ground
  EXPECT_EQ(texts(p->elements[1]),
            (std::vector<std::string>{"R { a: 2, b: 0, g: 100.0 }", "R { a: 2, b: 1, g: 0.001 }",
                                      "R { a: 1, b: 0, g: 0.0005 }"}));
  // port of n2, own R3, then the load's new port to n1 and the load itself
  EXPECT_EQ(texts(p->elements[2]),
            (std::vector<std::string>{"R { a: 2, b: 0, g: 100.0 }", "R { a: 2, b: 1, g: 0.001 }",
                                      "R { a: 3, b: 0, g: 100.0 }", "R { a: 1, b: 3, g: 0.0002 }"}));

  ASSERT_EQ(p->inputs[0].size(), 1u);
  EXPECT_EQ(p->inputs[0][0].node, 1u);
  EXPECT_EQ(p->inputs[0][0].g, 0.01);
  // The external source drives "in" through 0.01 S, the same conductance that stands as the second
  // element of b1.
  EXPECT_EQ(p->inputs[0][0].source, InputSource::ext(0));
  ASSERT_EQ(p->inputs[2].size(), 2u);
  // The source holds a circuit node while the node field holds a local one: n1 is circuit node 3
  // and, by coincidence, also local node 3 of b3.
  EXPECT_EQ(p->inputs[2][0].source, InputSource::node(4));
  EXPECT_EQ(p->inputs[2][1].node, 3u);
  EXPECT_EQ(p->inputs[2][1].source, InputSource::node(3));

  using Pairs = std::vector<solver::NodePair>;
  // Pairs are circuit node, then local node: n1 is node 3 of the circuit and node 2 of b1. Ports
  // are left out, so b2 lists n2 but not n1, which b1 already writes.
  EXPECT_EQ(p->outputs[0], (Pairs{{1, 1}, {3, 2}}));
  EXPECT_EQ(p->outputs[1], (Pairs{{4, 1}}));
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_EQ(p->capacitors[k].size(), 1u);
    // The capacitor of b1 sits on n1, its second net; those of b2 and b3 sit on their first net.
    // All three go to ground.
    EXPECT_EQ(p->capacitors[k][0].a, k == 0 ? 2u : 1u);
    EXPECT_EQ(p->capacitors[k][0].b, 0u);
  }
}

TEST(PartitionBlocks, EmptyTableAndUncoveredCircuit) {
  const auto circuit = rt_test::load_circuit("rt_ladder");
  const auto empty = partition(circuit, rt_test::fixture_params(), {});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->elements.empty() && empty->sizes.empty() && empty->outputs.empty());
  // a block whose nets the circuit does not know: size 0, nothing in it
  const auto none = partition(circuit, rt_test::fixture_params(), {{{}, "x", {"zz"}, {}, false}});
  ASSERT_TRUE(none) << none.error();
  // Elements with no node in a block are skipped. An error needs an element that is only partly
  // covered, as in the Errors test below.
  EXPECT_EQ(none->sizes, (std::vector<std::uint64_t>{0}));
  EXPECT_TRUE(none->elements[0].empty());
}

struct ErrorCase {
  const char* circuit;
  std::vector<BlockSpec> specs;
  const char* message;
};

TEST(PartitionBlocks, Errors) {
  // In the third row the element is printed with circuit node numbers, 1 for in and 3 for n1. In
  // the fourth, n3 has a block, but a load must sit on a net of the block that declares it. In the
  // fifth, an unknown load target is an error, although an unknown load net is skipped in
  // ladder_specs.
  const ErrorCase cases[] = {
      {"rt_ladder", {{{}, "b1", {"in", "n1"}, {}, false}, {{}, "b2", {"n1"}, {}, false}},
       "net n1 je v bloku b1 aj b2"},
      {"rt_ladder", {{{}, "b1", {"in", "in"}, {}, false}}, "net in je v bloku b1 aj b1"},
      {"rt_ladder", {{{}, "b1", {"in"}, {}, false}, {{}, "b2", {"n2"}, {}, false}},
       "R { a: 1, b: 3, g: 0.001 }: uzly n1 nemajú blok (blok b1)"},
      {"rt_ladder",
       {{{}, "b1", {"in", "n1"}, {{"n3", 1.0, ""}}, false}, {{}, "b2", {"n2"}, {}, false},
        {{}, "b3", {"n3"}, {}, false}},
       "záťaž n3 nie je v bloku b1"},
      {"rt_ladder",
       {{{}, "b1", {"in", "n1"}, {{"n1", 1.0, "elsewhere"}}, false}, {{}, "b2", {"n2", "n3"}, {}, false}},
       "záťaž n1: cieľ elsewhere neexistuje"},
  };
  for (const ErrorCase& c : cases) {
    const auto circuit = rt_test::load_circuit(c.circuit);
    const auto p = partition(circuit, rt_test::fixture_params(), c.specs);
    ASSERT_FALSE(p) << c.message;
    // The whole message is compared, so a change of wording in the partition code must be repeated
    // in the table.
    EXPECT_EQ(p.error(), c.message);
  }
}

TEST(PartitionBlocks, ControlInputWithoutCurrentNodesFails) {
  // the op-amp's input is in a block but its internal and output nodes are not
  const auto circuit = rt_test::load_circuit("rt_opamp");
  auto params = rt_test::fixture_params();
  params.two_stage_opamps = true;
  const auto p = partition(circuit, params, {{{}, "in", {"in"}, {}, false}});
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().starts_with("OpAmp2 {")) << p.error();
  // No block name follows here, unlike the ladder's message, where one end of the resistor does
  // have a block.
  EXPECT_TRUE(p.error().ends_with(": uzly U1_x1,o1 nemajú blok")) << p.error();
}

TEST(PartitionBlocks, MessagesNameTheFirstOfSharedNamesInByteOrder) {
  auto circuit = rt_test::load_circuit("rt_ladder");
  const std::size_t n1 = circuit.nodes.at("n1");
  // Three names now share node 3. The alias that sorts last is inserted first, so insertion order
  // cannot produce the expected aa_alias.
  circuit.nodes["zz_alias"] = n1;
  circuit.nodes["aa_alias"] = n1;
  const auto p = partition(circuit, rt_test::fixture_params(), {{{}, "b1", {"in"}, {}, false}});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "R { a: 1, b: 3, g: 0.001 }: uzly aa_alias nemajú blok (blok b1)");
}

TEST(PartitionBlocks, ElementGoesToTheLatestBlockOfItsCurrentNodes) {
  // R2 joins n1 (block 0) and n2 (block 2): it goes to block 2, n1 becomes its port
  const auto circuit = rt_test::load_circuit("rt_ladder");
  // The order of the specs decides, not the names: with b2 last, R3 between n2 and n3 also lands
  // in b2, whereas in ladder_specs it belongs to b3.
  const auto p = partition(circuit, rt_test::fixture_params(),
                           {{{}, "b1", {"in", "n1"}, {}, false},
                            {{}, "b3", {"n3"}, {}, false},
                            {{}, "b2", {"n2"}, {}, false}});
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->inputs[2].size(), 2u);  // n1 for R2, n3 for R3: first seen first
  EXPECT_EQ(p->inputs[2][0].source, InputSource::node(3));
  EXPECT_EQ(p->inputs[2][1].source, InputSource::node(5));
  // Block 1 is b3. It owns n3, but both resistors that cross blocks went to b2, so it needs no
  // port.
  EXPECT_TRUE(p->inputs[1].empty());
}

}  // namespace
