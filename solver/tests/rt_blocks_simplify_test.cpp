// Block simplification: what carries no current leaves the block, two equal
// diodes in series become one, and the block behaves as before.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "rt_blocks_fixtures.hpp"
#include "solver/rt_blocks.hpp"

namespace {

using solver::BlockSpec;
using solver::Element;
namespace el = solver::el;

constexpr double kDt = 1.0 / 48000.0;

// D1 (pin 2 anode on "a") and D2 in series through "m" to ground, R2 and C2
// hanging from "a" on nets nothing else touches.
const std::vector<BlockSpec> kSpecs = {{{}, "all", {"in", "a", "m", "stub", "stub2"}, {}, false}};

solver::BlockEngine build(bool simplify, bool merge) {
  solver::ElabParams p = rt_test::fixture_params();
  p.simplify_blocks = simplify;
  p.merge_series_diodes = merge;
  auto e = solver::rt_blocks_new(rt_test::load_circuit("rt_simplify"), p, kSpecs, kDt);
  if (!e) ADD_FAILURE() << e.error();
  return e ? std::move(*e) : solver::BlockEngine{};
}

TEST(BlockSimplify, DanglingPartsAndSeriesDiodesLeaveTheBlockBehaviourAlone) {
  solver::BlockEngine plain = build(false, false);
  solver::BlockEngine dangling = build(true, false);
  solver::BlockEngine merged = build(true, true);
  EXPECT_EQ(plain.blocks[0].unknowns(), 5u);
  EXPECT_EQ(dangling.blocks[0].unknowns(), 3u);  // stub, stub2 gone
  EXPECT_EQ(merged.blocks[0].unknowns(), 2u);    // and m
  std::size_t diodes = 0;
  for (const Element& e : merged.blocks[0].system.elements)
    if (const auto* d = e.get_if<el::Diode>()) {
      ++diodes;
      EXPECT_NEAR(d->n, 2.0 * plain.blocks[0].system.elements[1].as<el::Diode>().n, 1e-15);
    }
  EXPECT_EQ(diodes, 1u);

  // Newton on every sample (a one-step solve accepted on a 2 mV junction
  // move is a linearisation that is off by ~ΔV²/(2nVt) ≈ 4e-5 V)
  for (auto* e : {&plain, &dangling, &merged}) solver::rt_blocks_set_block_max_junction_step(*e, "all", 1e-7);
  const std::uint64_t a = *solver::rt_blocks_node_index(plain, "a");
  const std::uint64_t stub = *solver::rt_blocks_node_index(plain, "stub");
  double worst_dangling = 0.0, worst_merged = 0.0;
  for (std::size_t k = 0; k < 2000; ++k) {
    const double v = 3.0 * std::sin(2.0 * std::numbers::pi * 500.0 * static_cast<double>(k) * kDt);
    for (auto* e : {&plain, &dangling, &merged}) solver::rt_blocks_step_ab(*e, v, 0.0);
    worst_dangling = std::max(worst_dangling, std::abs(plain.x[a] - dangling.x[a]));
    worst_merged = std::max(worst_merged, std::abs(plain.x[a] - merged.x[a]));
    // a resistor without current: its far net follows the near one
    EXPECT_EQ(dangling.x[stub], dangling.x[a]);
  }
  // the Newton's tolerance (last correction below 1e-5 V) is what separates
  // them; gmin on the removed nodes (1e-9 S) is far below it
  EXPECT_LT(worst_dangling, 2e-5);
  EXPECT_LT(worst_merged, 2e-5);
}

Element resistor(std::uint64_t a, std::uint64_t b) { return Element{el::R{a, b, 1e-3}}; }
Element diode(std::uint64_t a, std::uint64_t k, double is = 1e-14) {
  return Element{el::Diode{a, k, is, 1.8, std::nullopt}};
}

TEST(BlockSimplify, ChainsCollapseToTheProtectedInput) {
  // input on 1; 1 -R- 2 -R- 3: 3 goes, then 2
  std::vector<Element> elements = {resistor(1, 2), resistor(2, 3), resistor(1, 0)};
  std::vector<solver::CapEntry> caps;
  std::vector<solver::BlockInput> inputs = {{1, 0.01, solver::InputSource::ext(0)}};
  std::vector<solver::NodePair> outputs = {{10, 1}, {11, 2}, {12, 3}};
  EXPECT_EQ(solver::simplify_block(elements, caps, inputs, outputs, 3, false), 1u);
  EXPECT_EQ(elements.size(), 1u);
  EXPECT_EQ(outputs, (std::vector<solver::NodePair>{{10, 1}, {11, 1}, {12, 1}}));
  EXPECT_EQ(inputs[0].node, 1u);
}

TEST(BlockSimplify, OnlyEqualBreakdownFreeDiodesInSeriesMerge) {
  struct Case {
    Element second;
    bool merges;
  };
  Element zener = diode(2, 0);
  zener.as<el::Diode>().vz = 5.1;
  const Case cases[] = {{diode(2, 0), true},         // 1 -> 2 -> ground
                        {diode(0, 2), false},        // anti-series
                        {diode(2, 0, 2e-14), false}, // other saturation current
                        {zener, false}};
  for (const Case& c : cases) {
    std::vector<Element> elements = {resistor(1, 0), diode(1, 2), c.second};
    std::vector<solver::CapEntry> caps;
    std::vector<solver::BlockInput> inputs = {{1, 0.01, solver::InputSource::ext(0)}};
    std::vector<solver::NodePair> outputs = {{5, 1}, {6, 2}};
    const std::uint64_t size = solver::simplify_block(elements, caps, inputs, outputs, 2, true);
    EXPECT_EQ(size, c.merges ? 1u : 2u);
    if (!c.merges) continue;
    ASSERT_EQ(elements.size(), 2u);
    const auto& d = elements[1].as<el::Diode>();
    EXPECT_EQ(d.a, 1u);
    EXPECT_EQ(d.k, 0u);
    EXPECT_EQ(d.n, 3.6);
    EXPECT_EQ(outputs, (std::vector<solver::NodePair>{{5, 1}}));  // the inner node's net is dropped
  }
}

TEST(BlockSimplify, ADanglingCapacitorGoesAndItsNetIsNoLongerWritten) {
  std::vector<Element> elements = {resistor(1, 0)};
  std::vector<solver::CapEntry> caps = {{1, 2, 1e-9}};
  std::vector<solver::BlockInput> inputs = {{1, 0.01, solver::InputSource::ext(0)}};
  std::vector<solver::NodePair> outputs = {{5, 1}, {6, 2}};
  EXPECT_EQ(solver::simplify_block(elements, caps, inputs, outputs, 2, false), 1u);
  EXPECT_TRUE(caps.empty());
  EXPECT_EQ(outputs, (std::vector<solver::NodePair>{{5, 1}}));
}

}  // namespace
