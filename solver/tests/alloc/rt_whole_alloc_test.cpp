// The whole-circuit engine's per-sample step allocates nothing once the
// engine is built: jumps that reach the retry ladder and sub-steps, a
// non-finite input that fails every attempt, device noise, extra inputs, a
// reset, and the dense fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "alloc_guard/counting_alloc.hpp"
#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/rt_whole.hpp"

namespace {

TEST(WholeEngineAllocations, SteppingAllocatesNothing) {
  for (const char* netlist : {"rt_rc", "rt_lc", "rt_clipper", "rt_opamp", "wh_aux"}) {
    auto circuit = solver::circuit_from_file(std::string(ZEL_TEST_DATA) + "/" + netlist + ".net");
    ASSERT_TRUE(circuit) << circuit.error();
    solver::ElabParams p = solver::ElabParams::make();
    p.input_net_a = "in";
    p.input_net_b = "inb";
    p.rails.clear();
    p.two_stage_opamps = true;
    p.opamp_kdb = 0.0;
    if (std::string(netlist) == "wh_aux") p.extra_input_nets = {"aux"};
    auto engine = solver::rt_new(*circuit, p, 1.0 / 48000.0);
    ASSERT_TRUE(engine) << netlist << ": " << engine.error();
    solver::WholeEngine& e = *engine;
    e.max_iterations = 3;  // the jumps then need the ladder
    e.noise_gain = 1.0;
    alloc_guard::AllocScope scope;
    for (std::size_t k = 0; k < 3000; ++k) {
      double a = 3.0 * std::sin(2.0 * std::numbers::pi * 700.0 * static_cast<double>(k) / 48000.0);
      if (k % 400 == 200) a = -3.0 * a;
      if (k == 1500) a = std::nan("");
      solver::rt_step_balanced_extra(e, a, 0.5 * a);
      if (k == 1501) solver::rt_reset(e);
      if (k == 2000) solver::rt_drop_lu(e);
    }
    EXPECT_EQ(scope.allocations(), 0u) << netlist;
    EXPECT_TRUE(solver::rt_all_finite(e)) << netlist;
    EXPECT_GT(e.retries, 0u) << netlist;
    EXPECT_GE(e.failures, 1u) << netlist;
  }
}

}  // namespace
