// Statistics, listings and the bypass study of the block engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rt_blocks_fixtures.hpp"
#include "solver/rt_blocks.hpp"
#include "solver/rt_blocks_stats.hpp"

namespace {

using solver::BlockEngine;
using solver::BlockSpec;

// The step enters the companion conductances of the capacitors, so another value also changes the
// conductance text expected in ElementAndNodeListings.
constexpr double kDt = 1.0 / 48000.0;

// The diodes are all in "clip", which leaves "rc" linear. The load from n2 to clip gives "rc" a
// port on a net of the other block.
const std::vector<BlockSpec> kLadder = {
    {{}, "rc", {"in", "n1", "n2"}, {{"n2", 2200.0, "clip"}}, false},
    {{}, "clip", {"clip", "out"}, {}, false}};

BlockEngine ladder(bool reduce) {
  auto e = solver::rt_blocks_build(rt_test::load_circuit("rt_diode_ladder"),
                                   rt_test::fixture_params(), kLadder, kDt, 0.5, 1, reduce);
  // ASSERT macros return void and cannot be used in a function with a result, so the failure is
  // recorded and an engine without blocks is returned.
  if (!e) ADD_FAILURE() << e.error();
  return e ? std::move(*e) : BlockEngine{};
}

// Feeds a square wave that changes sign every 40 samples: -8 V for k = 0 to 39, +8 V for 40 to 79.
// The count restarts at 0 on each call, so repeated short calls stay at -8 V.
void drive(BlockEngine& e, std::size_t samples) {
  for (std::size_t k = 0; k < samples; ++k)
    solver::rt_blocks_step_ab(e, (k / 40) % 2 ? 8.0 : -8.0, 0.0);
}

TEST(BlockStatistics, EmptyEngine) {
  const BlockEngine e;
  EXPECT_EQ(solver::rt_blocks_newton_iterations(e), 0u);
  EXPECT_EQ(solver::rt_blocks_holds(e), 0u);
  // With no blocks the maximum is 0, not the infinity that a reset engine reports in MaxResidual.
  EXPECT_EQ(solver::rt_blocks_max_residual(e), 0.0);
  EXPECT_TRUE(solver::rt_blocks_block_stats(e).empty());
  EXPECT_TRUE(solver::rt_blocks_element_listing(e).empty());
}

TEST(BlockStatistics, SumsAndListsFollowTheBlocks) {
  BlockEngine e = ladder(false);
  drive(e, 400);
  // Summed by hand from the block counters, to be compared with the engine-wide functions below.
  std::uint64_t iterations = 0, work = 0, fallbacks = 0, onestep = 0;
  for (const auto& b : e.blocks) {
    iterations += b.newton.iterations;
    work += b.newton.budget_used;
    fallbacks += b.fallbacks;
    onestep += b.onestep_accepts;
  }
  EXPECT_GT(iterations, 0u);
  EXPECT_EQ(solver::rt_blocks_newton_iterations(e), iterations);
  EXPECT_EQ(solver::rt_blocks_newton_work(e), work);
  EXPECT_EQ(solver::rt_blocks_fallbacks(e), fallbacks);
  EXPECT_EQ(solver::rt_blocks_companion_count(e), 4u);

  const auto stats = solver::rt_blocks_block_stats(e);
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[1].name, "clip");
  EXPECT_EQ(stats[1].unknowns, e.blocks[1].system.n);
  EXPECT_EQ(stats[1].companions, 2u);  // C3, C4
  EXPECT_EQ(stats[0].linear, true);
  EXPECT_EQ(stats[1].linear, false);

  const auto info = solver::rt_blocks_block_info(e);
  EXPECT_EQ(info[0].own_nodes, 3u);
  EXPECT_EQ(info[0].other_nodes, e.blocks[0].system.n - 3);  // the port on "clip"
  std::uint64_t info_onestep = 0;
  for (const auto& i : info) info_onestep += i.onestep_accepts;
  EXPECT_EQ(info_onestep, onestep);

  // The pair is unknowns solved, then unknowns eliminated. Without a reduction the second is 0 and
  // the first is the full system size.
  EXPECT_EQ(solver::rt_blocks_block_sizes(e)[1],
            (std::pair<std::uint64_t, std::uint64_t>{e.blocks[1].system.n, 0}));
  const BlockEngine reduced = ladder(true);
  const auto& r = *reduced.blocks[1].reduced;
  EXPECT_EQ(solver::rt_blocks_block_sizes(reduced)[1],
            (std::pair<std::uint64_t, std::uint64_t>{r.kept_count, r.eliminated_count}));
  EXPECT_EQ(solver::rt_blocks_block_sizes(reduced)[0].second, 0u);  // linear: never reduced

  // The entries exist even without timing: seconds stay at 0 while the node counts are filled in.
  EXPECT_EQ(solver::rt_blocks_block_timings(e)[0].seconds, 0.0);  // timing is off
  EXPECT_EQ(solver::rt_blocks_block_timings(e)[1].own_nodes, 2u);
}

TEST(BlockStatistics, MaxResidual) {
  BlockEngine e = ladder(false);
  drive(e, 10);
  // Both values are saved first, because the NaN below overwrites the residual of block 0.
  const double r0 = e.blocks[0].residual, r1 = e.blocks[1].residual;
  EXPECT_EQ(solver::rt_blocks_max_residual(e), std::max(r0, r1));
  e.blocks[0].residual = std::numeric_limits<double>::quiet_NaN();
  // A NaN must not hide the other block. A plain std::max(NaN, r1) would return the NaN, since the
  // comparison inside it is false.
  EXPECT_EQ(solver::rt_blocks_max_residual(e), r1);
  solver::rt_blocks_reset(e);  // unknown residuals
  EXPECT_TRUE(std::isinf(solver::rt_blocks_max_residual(e)));
}

TEST(BlockStatistics, ElementAndNodeListings) {
  auto e = solver::rt_blocks_new(rt_test::load_circuit("rt_clipper"), rt_test::fixture_params(),
                                 std::vector<BlockSpec>{{{}, "clip", {"in", "out"}, {}, false}}, kDt);
  ASSERT_TRUE(e);
  const auto lines = solver::rt_blocks_element_listing(*e);
  // One line for each element of the single block, plus the closing line with the pins.
  ASSERT_EQ(lines.size(), e->blocks[0].system.elements.size() + 1);
  for (const std::string& line : lines) {
    const std::string text = line.substr(line.rfind('\t') + 1);
    EXPECT_LE(text.size(), 64u) << line;  // 60 characters, "[C] " aside
  }
  const std::size_t source = e->blocks[0].companions[0].source_element;
  // source_element counts from 1 while the listing counts from 0, hence the two subtractions.
  EXPECT_EQ(lines[source - 1], "clip\t" + std::to_string(source - 1) + "\t[2, 0]\t[C] R { a: 2, b: 0, g: 0.009600000000000001 }");
  EXPECT_EQ(lines.back(), "clip\tpins [" + std::to_string(e->blocks[0].port_sources[0].element) + "]");

  const auto nodes = solver::rt_blocks_node_listing(*e);
  ASSERT_EQ(nodes.size(), 2u);
  // Local nodes count from 1. R1000 joins nodes 1 and 2, so it appears in both lines.
  EXPECT_EQ(nodes[0], "clip\t1\town\tR1000 R100 I P");
  EXPECT_EQ(nodes[1], "clip\t2\town\tR1000 D D C");
}

TEST(BlockStatistics, BypassStudy) {
  BlockEngine e = ladder(false);
  solver::BypassStudy one = solver::bypass_study_new({0.0});
  // Counts are kept per tolerance, in the order of this list: counts[0] belongs to 0.0 and
  // counts[1] to 1e9.
  solver::BypassStudy two = solver::bypass_study_new({0.0, 1e9});
  for (int k = 0; k < 20; ++k) {
    // One step per call, so the drive is a constant -8 V and the studies see each solution once.
    drive(e, 1);
    solver::bypass_study_sample(one, e);
    solver::bypass_study_sample(two, e);
  }
  // two diodes, 20 samples; a zero tolerance evaluates every changed voltage
  EXPECT_EQ(one.classes[0].elements, 40u);
  // Each visit is either evaluated or bypassed: 2 diodes times 20 samples is 40.
  EXPECT_EQ(one.counts[0].evaluated + one.counts[0].bypassed, 40u);
  EXPECT_GT(one.counts[0].evaluated, 20u);
  EXPECT_EQ(one.classes[0].bypassed, 0u);  // one tolerance never fills the classes
  // a huge tolerance evaluates each device once, on its first visit
  EXPECT_EQ(two.counts[1].evaluated, 2u);
  // The remaining visits, 40 - 2 = 38. The class total below matches this count, so it follows the
  // second tolerance.
  EXPECT_EQ(two.counts[1].bypassed, 38u);
  EXPECT_EQ(two.classes[0].bypassed, 38u);
}

}  // namespace
