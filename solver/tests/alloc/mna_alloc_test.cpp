// The per-iteration assembly and the per-sample noise allocate nothing.
#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "alloc_guard/counting_alloc.hpp"
#include "solver/assembly.hpp"
#include "solver/mna.hpp"
#include "solver/noise.hpp"

namespace {

using namespace solver;

// What the block step calls per sample must not throw.
static_assert(noexcept(newton_assemble_block(std::declval<const MnaSystem&>(), {}, 1.0, {}, {})));
static_assert(noexcept(assemble_with_pattern(std::declval<const MnaSystem&>(), {}, 1.0, {}, {},
                                             std::declval<JacobianPattern&>())));
static_assert(noexcept(device_noise({}, std::declval<std::uint64_t&>(), 1.0, 1.0)));
static_assert(noexcept(element_voltages({}, {}, std::declval<std::vector<double>&>())));

// Every kind once, on five unknowns, with a linear part.
MnaSystem every_kind() {
  std::vector<Element> els{
      el::R{1, 2, 1e-3},
      el::Diode{2, 0, 1e-14, 1.0, 5.1},
      el::Bjt{3, 2, 0, 1e-14, 1.0, 100.0, 5.0, true, 3.2e-19, 0.0, 0.0, {}},
      el::Pmos{1, 4, 5, 2e-3, -1.0, 0.02},
      el::DiodeRs{4, 0, 1e-12, 1.5, 10.0},
      el::Njfet{5, 1, 0, 1.5e-3, -2.0, 0.02, 0.0, 1.6e-20, 0.0},
      el::OpAmp{1, 2, 3, 1e5, 12.0, 0.1},
      el::OpAmp2{1, 2, 4, 5, 1e-3, 1e-4, 12.0, 0.1, 1e-3, 0.05, 0.5, 1e-16, 0.0, 0.0},
      el::Isrc{1, 0, 1e-3},
      el::Noise{2, 0, 1e-20, 0.0},
      el::Noise1f{3, 0, 1e-12},
      el::Gyr{1, 0, 4, 0, 1e-3},
      el::NlCap{5, 0, 1e-6, 1e-6, 0.0, 0.0, 1e4},
  };
  MnaSystem sys = MnaSystem::from_elements(std::move(els), 6);
  LinearPart lp;
  lp.nodes = {1, 3};
  lp.matrix = {1e-3, -1e-3, -1e-3, 1e-3};
  lp.sources = {1e-4, 0.0};
  sys.linear_part = lp;
  return sys;
}

TEST(MnaAlloc, CountingAllocatorSeesAllocations) {
  alloc_guard::AllocScope scope;
  auto* v = new std::vector<double>(8);
  delete v;
  EXPECT_GE(scope.allocations(), 1u);
}

TEST(MnaAlloc, AssemblyAndNoiseAllocateNothing) {
  for (const bool fast : {false, true}) {
    MnaSystem sys = every_kind();
    sys.fast_exp = fast;
    set_bypass_tolerance(sys, 1e-6);
    const std::size_t n = sys.n;
    std::vector<double> x{0.3, 0.6, 0.2, 0.5, 4.0};
    std::vector<double> jm(n * n), f(n);
    std::vector<double> mem(sys.elements.size(), std::numeric_limits<double>::quiet_NaN());
    JacobianPattern pattern;
    assemble_with_pattern(sys, x, 1.0, jm, f, pattern);  // records: allocates once
    std::vector<double> volts;
    element_voltages(sys.elements, x, volts);
    std::uint64_t seed = 1;

    // With fast_exp the first DiodeRs evaluation below builds the omega
    // table, inside the guarded region: it lives in static storage.
    alloc_guard::AllocScope scope;
    for (int it = 0; it < 20; ++it) {
      x[1] += 0.01;  // move the junctions so that bypass hits and misses both occur
      device_noise(sys.elements, seed, 24000.0, 1.0);
      newton_assemble(sys, x, mem, 1.0, jm, f);
      newton_assemble(sys, x, 0.5, jm, f);
      newton_assemble_block(sys, x, 1.0, jm, f);
      assemble_with_pattern(sys, x, 1.0, jm, f, pattern);
      assemble_limited(sys, x, std::span<double>(mem), 1.0, jm, f, pattern);
      assemble_cleared(sys, x, 1.0, jm, f);
      element_voltages(sys.elements, x, volts);  // already sized
    }
    EXPECT_EQ(scope.allocations(), 0u) << (fast ? "with the omega table" : "wright_omega");
  }
}

}  // namespace
