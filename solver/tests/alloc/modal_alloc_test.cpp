#include <gtest/gtest.h>

#include <vector>

#include "counting_alloc.hpp"
#include "solver/modal.hpp"

namespace {

// A small system with two real modes (one dropped at the tolerance used) and
// a complex pair, so that every loop of the per-sample path runs.
solver::StateSpaceModel mixed_system() {
  solver::StateSpaceModel s;
  s.n = 4;
  s.a = {0.5, 0.0, 0.0, 0.0,  //
         0.0, -0.3, 0.0, 0.0,  //
         0.0, 0.0, 0.6, 0.7,   //
         0.0, 0.0, -0.7, 0.6};
  s.b = {1.0, 1e-9, 1.0, 0.5};
  s.c = {1.0, 1e-9, 0.3, 1.0};
  s.x0.assign(4, 0.0);
  s.d = 0.2;
  return s;
}

TEST(ModalAlloc, CountingAllocatorSeesAllocations) {
  alloc_guard::AllocScope scope;
  void* p = ::operator new(64);  // a direct call, which the compiler may not elide
  ::operator delete(p);
  EXPECT_EQ(scope.allocations(), 1u);
}

TEST(ModalAlloc, PerSampleAndStateTransferAllocateNothing) {
  auto built = solver::modal_build(mixed_system(), 1e-6);
  ASSERT_TRUE(built) << built.error();
  solver::ModalModel& m = *built;
  ASSERT_EQ(m.real_modes.size(), 1u);
  ASSERT_EQ(m.complex_modes.size(), 1u);
  std::vector<double> x(m.n, 0.25);
  std::vector<double> work(m.n, 0.0);

  double sink = 0.0;
  alloc_guard::AllocScope scope;
  for (int i = 0; i < 1000; ++i) sink += solver::modal_step(m, i == 0 ? 1.0 : 0.1);
  solver::modal_to_physical(m, x, work);
  solver::modal_from_physical(m, x);
  for (int i = 0; i < 10; ++i) sink += solver::modal_step(m, 0.0);
  solver::modal_to_physical(m, x, work);
  solver::modal_reset(m);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_TRUE(sink == sink);
}

}  // namespace
