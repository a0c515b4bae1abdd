// Nonlinear fixtures on the block engine against an ngspice transient of
// the same elements (trapezoidal rule, time step at most the sample period).
//
// Tolerances: the engine takes one trapezoidal step per sample, ngspice
// refines its step where a device changes region (a diode turning on, an
// op-amp stage entering its clamp). Between those instants the two agree to
// a few microvolts; at them the engine's step error, about a tenth of one
// sample's change, shows up. Hence the 95th percentile is held to 1e-3 of
// full scale and the worst sample to a few times that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "ngspice_tran.hpp"
#include "rt_blocks_fixtures.hpp"
#include "solver/rt_blocks.hpp"

namespace {

using solver::BlockSpec;

constexpr double kFs = 192000.0;
constexpr double kDt = 1.0 / kFs;

struct Comparison {
  double worst = 0.0;   // largest difference, volts
  double p95 = 0.0;     // 95th percentile of the differences
  double full_scale = 0.0;
};

Comparison compare_with_ngspice(const char* name, const solver::ElabParams& params,
                                const std::vector<BlockSpec>& specs, const std::string& node,
                                double amplitude, double hz, std::size_t samples) {
  const auto circuit = rt_test::load_circuit(name);
  auto engine = solver::rt_blocks_new(circuit, params, specs, kDt);
  if (!engine) {
    ADD_FAILURE() << engine.error();
    return {};
  }
  const auto spice = ngspice::sine_response(circuit, params, amplitude, hz, kDt, samples, node);
  if (!spice) {
    ADD_FAILURE() << spice.error();
    return {};
  }
  const std::vector<double>& reference = *spice;
  Comparison c;
  std::vector<double> errors;
  for (std::size_t k = 0; k < samples && k < reference.size(); ++k) {
    const double t = static_cast<double>(k + 1) * kDt;
    const double a = amplitude * std::sin(2.0 * std::numbers::pi * hz * t);
    EXPECT_TRUE(solver::rt_blocks_step_ab(*engine, a, 0.0)) << "sample " << k;
    const double v = solver::rt_blocks_node_value(*engine, node);
    errors.push_back(std::abs(v - reference[k]));
    c.full_scale = std::max(c.full_scale, std::abs(reference[k]));
  }
  std::sort(errors.begin(), errors.end());
  if (!errors.empty()) {
    c.worst = errors.back();
    c.p95 = errors[errors.size() * 95 / 100];
  }
  return c;
}

TEST(BlockEngineNgspice, DiodeClipper) {
  const Comparison c = compare_with_ngspice("rt_clipper", rt_test::fixture_params(),
                                            {{{}, "clip", {"in", "out"}, {}, false}}, "out", 4.0,
                                            1000.0, 3840);
  EXPECT_GT(c.full_scale, 0.3);
  EXPECT_LT(c.p95, 1e-3 * c.full_scale);
  EXPECT_LT(c.worst, 4e-3 * c.full_scale);
}

solver::ElabParams opamp_params() {
  solver::ElabParams p = rt_test::fixture_params();
  p.two_stage_opamps = true;
  p.opamp_kdb = 0.0;
  return p;
}

// Stage 1 (gain 11, clipping) and stage 2 (gain -1) in two blocks; stage 1
// sees stage 2's input resistor as a load to m2.
std::vector<BlockSpec> opamp_specs() {
  return {{{}, "stage1", {"in", "fb1", "o1", "U1_x1"}, {{"o1", 10000.0, "m2"}}, false},
          {{}, "stage2", {"m2", "out", "U1_x7"}, {}, false}};
}

TEST(BlockEngineNgspice, ClippingTwoStageOpAmp) {
  const Comparison c =
      compare_with_ngspice("rt_opamp", opamp_params(), opamp_specs(), "out", 1.5, 200.0, 1920);
  EXPECT_GT(c.full_scale, 10.0);
  EXPECT_LT(c.p95, 1e-3 * c.full_scale);
  EXPECT_LT(c.worst, 8e-3 * c.full_scale);
}

}  // namespace
