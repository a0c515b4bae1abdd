// Switch mode: a piecewise-linear block (OpAmp2 with kdb = 0) solved by its
// topology's cached factors must give what the Newton path gives. The
// ZEL_NOFAST switch is read once per process, so the Newton run is a second
// process: this binary again, with ZEL_NOFAST set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "rt_blocks_fixtures.hpp"
#include "solver/hidden.hpp"
#include "solver/rt_blocks.hpp"

namespace {

constexpr double kDt = 1.0 / 192000.0;
constexpr const char* kTraceVar = "ZEL_RT_SWITCH_TRACE";

solver::ElabParams switch_params() {
  solver::ElabParams p = rt_test::fixture_params();
  p.two_stage_opamps = true;
  p.opamp_kdb = 0.0;
  p.sw_topology = true;
  return p;
}

// The clipping two-stage amplifier, set up as the plug-in sets its
// sections: LU cache 128, 32 topology passes. Its output over a clipping
// sine with a few steps large enough to need the Newton ladder.
std::vector<double> run_amplifier(solver::BlockEngine* keep = nullptr) {
  const auto circuit = rt_test::load_circuit("rt_opamp");
  const std::vector<solver::BlockSpec> specs = {
      {{}, "stage1", {"in", "fb1", "o1", "U1_x1"}, {{"o1", 10000.0, "m2"}}, false},
      {{}, "stage2", {"m2", "out", "U1_x7"}, {}, false}};
  auto engine = solver::rt_blocks_new(circuit, switch_params(), specs, kDt);
  if (!engine) {
    ADD_FAILURE() << engine.error();
    return {};
  }
  solver::rt_blocks_set_lu_cache(*engine, 128);
  solver::rt_blocks_set_max_topology_passes(*engine, 32);
  std::vector<double> out;
  for (std::size_t k = 0; k < 3000; ++k) {
    const double t = static_cast<double>(k + 1) * kDt;
    double a = 1.5 * std::sin(2.0 * std::numbers::pi * 200.0 * t);
    if (k % 500 == 250) a = -a;  // a jump of up to 3 V: an abrupt topology change
    solver::rt_blocks_step_ab(*engine, a, 0.0);
    out.push_back(solver::rt_blocks_node_value(*engine, "out"));
  }
  if (keep) *keep = std::move(*engine);
  return out;
}

// The child process's part: writes its trace where the parent asked.
TEST(BlockEngineSwitch, TraceForAnotherProcess) {
  const char* path = std::getenv(kTraceVar);
  if (!path) GTEST_SKIP() << "runs as the second process of SwitchModeMatchesNewtonMode";
  solver::BlockEngine engine;
  const std::vector<double> out = run_amplifier(&engine);
  for (const auto& block : engine.blocks) EXPECT_FALSE(block.switch_mode);
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(out.data()),
             static_cast<std::streamsize>(out.size() * sizeof(double)));
}

TEST(BlockEngineSwitch, SwitchModeMatchesNewtonMode) {
  if (std::getenv(kTraceVar)) GTEST_SKIP() << "second process";
  if (!solver::nofast_switch()) GTEST_SKIP() << "ZEL_NOFAST is set for this process";
  solver::BlockEngine engine;
  const std::vector<double> fast = run_amplifier(&engine);
  for (const auto& block : engine.blocks) {
    EXPECT_TRUE(block.switch_mode) << block.name;
    EXPECT_GT(block.cached_solves, 1000u) << block.name;
    EXPECT_LT(block.switch_factorizations, 200u) << block.name;
  }
  EXPECT_GT(engine.blocks[0].lu_cache_hits, 0u);

  const std::string path = ::testing::TempDir() + "rt_switch_trace.bin";
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string command = std::string("ZEL_NOFAST=1 ") + kTraceVar + "=" + path + " '" + self +
                              "' --gtest_filter=BlockEngineSwitch.TraceForAnotherProcess"
                              " > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<double> newton(fast.size());
  std::ifstream file(path, std::ios::binary);
  file.read(reinterpret_cast<char*>(newton.data()),
            static_cast<std::streamsize>(newton.size() * sizeof(double)));
  ASSERT_TRUE(file.good());
  std::remove(path.c_str());

  double worst = 0.0, swing = 0.0;
  for (std::size_t k = 0; k < fast.size(); ++k) {
    worst = std::max(worst, std::abs(fast[k] - newton[k]));
    swing = std::max(swing, std::abs(fast[k]));
  }
  EXPECT_GT(swing, 10.0);  // it clips
  EXPECT_LT(worst, 1e-9);
}

}  // namespace
