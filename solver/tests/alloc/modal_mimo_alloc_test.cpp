#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "alloc_guard/counting_alloc.hpp"
#include "solver/modal_mimo.hpp"

namespace {

// Two real modes and a complex pair; two ordinary inputs and outputs, then
// two dead-band stages (v(o), v(x) each) with their injection inputs.
solver::StateSpaceMimo lure_probe() {
  solver::StateSpaceMimo s;
  s.n = 4;
  s.m = 4;
  s.p = 6;
  s.a = {0.5, 0.0, 0.0, 0.0,  //
         0.0, -0.3, 0.0, 0.0,  //
         0.0, 0.0, 0.6, 0.7,   //
         0.0, 0.0, -0.7, 0.6};
  s.b.assign(s.n * s.m, 0.1);
  s.c.assign(s.p * s.n, 0.02);
  s.d.assign(s.p * s.m, 0.0);
  s.d[0] = s.d[5] = 1.0;
  s.d[2 * 4 + 2] = s.d[4 * 4 + 3] = -0.2;  // each stage's own injection
  s.d[2 * 4 + 0] = s.d[4 * 4 + 1] = 0.1;   // the inputs sweep the stages across their bands
  s.drift.assign(s.n, 0.001);
  s.x0.assign(s.n, 0.5);
  s.y0.assign(s.p, 0.001);
  return s;
}

TEST(ModalMimoAlloc, PerSampleStepsAndStateTransferAllocateNothing) {
  const solver::DeadbandParams stages[] = {{1.0, 0.005, 0.5}, {1.0, 0.005, 0.5}};
  auto lure = solver::lure_build(lure_probe(), 2, stages);
  ASSERT_TRUE(lure) << lure.error();
  auto mimo = solver::mimo_build(lure_probe());
  ASSERT_TRUE(mimo) << mimo.error();
  ASSERT_FALSE(lure->real_lambda.empty());
  ASSERT_FALSE(lure->pair_index.empty());
  std::vector<double> in(2), out(2), in_m(4), out_m(6), h(4), scratch(4);

  double sink = 0.0;
  alloc_guard::AllocScope scope;
  for (int k = 0; k < 500; ++k) {
    in[0] = 0.5 * std::sin(0.05 * k);
    in[1] = -in[0];
    solver::lure_step(*lure, in, out);
    in_m[0] = in[0];
    solver::mimo_step(*mimo, in_m, out_m);
    sink += out[0] + out_m[0];
  }
  solver::lure_to_physical(*lure, h, scratch);
  solver::lure_from_physical(*lure, h, scratch);
  solver::mimo_to_physical(*mimo, h, scratch);
  solver::mimo_from_physical(*mimo, h, scratch);
  solver::lure_reset(*lure);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_GE(lure->max_iterations, 2u);  // the Newton ran
  EXPECT_TRUE(sink == sink);
}

}  // namespace
