// Node-value fingerprints of the block engine's default paths (no reduction,
// no simplification, no split assembly or reuse), to hold them to the bit.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "base/fnv.hpp"
#include "solver/circuit.hpp"
#include "solver/elab_params.hpp"
#include "solver/rt_blocks.hpp"

namespace golden {

// The cases are filled by position, so the member order matters: swapping the two adjacent bools
// would still compile.
struct GoldenCase {
  const char* label;
  const char* netlist;
  std::vector<solver::BlockSpec> specs;
  bool two_stage;
  bool switch_mode;
  double amplitude;
};

inline const std::vector<GoldenCase>& golden_cases() {
  using solver::BlockSpec;
  static const std::vector<BlockSpec> opamp = {
      {{}, "stage1", {"in", "fb1", "o1", "U1_x1"}, {{"o1", 10000.0, "m2"}}, false},
      {{}, "stage2", {"m2", "out", "U1_x7"}, {}, false}};
  // Each label is looked up with at() in the golden test's stored map, so a new case without an
  // entry there throws.
  static const std::vector<GoldenCase> all = {
      {"rc", "rt_rc", {{{}, "rc", {"in", "out"}, {}, false}}, false, false, 1.0},
      {"lc", "rt_lc", {{{}, "lc", {"in", "out", "L1_xl"}, {}, false}}, false, false, 1.0},
      {"clipper", "rt_clipper", {{{}, "clip", {"in", "out"}, {}, false}}, false, false, 4.0},
      {"opamp", "rt_opamp", opamp, false, false, 1.0},
      {"opamp_two_stage", "rt_opamp", opamp, true, false, 2.5},
      {"opamp_switch", "rt_opamp", opamp, true, true, 2.5},
      {"ladder", "rt_ladder",
       {{{}, "b1", {"in", "n1"}, {{"n1", 1000.0, "n2"}}, false},
        {{}, "b2", {"n2"}, {{"n2", 1000.0, "n3"}}, true},
        {{}, "b3", {"n3"}, {{"n3", 5000.0, ""}}, false}},
       false, false, 1.0},
  };
  return all;
}

// FNV-1a over the bytes of every engine node value after each of 3000
// samples (a sine with jumps and one non-finite input), 0 on a build error.
inline std::uint64_t fingerprint(const GoldenCase& c, const std::string& data_dir) {
  auto circuit = solver::circuit_from_file(data_dir + "/" + c.netlist + ".net");
  // No stored fingerprint is 0, so a load or build failure shows up as a mismatch.
  if (!circuit) return 0;
  solver::ElabParams p = solver::ElabParams::make();
  p.input_net_a = "in";
  p.input_net_b = "inb";
  p.rails.clear();
  p.two_stage_opamps = c.two_stage;
  p.opamp_kdb = 0.0;
  p.sw_topology = c.switch_mode;
  // Decimation 2 matters only to blocks marked slow, here the ladder's b2.
  auto engine = solver::rt_blocks_build(*circuit, p, c.specs, 1.0 / 48000.0, 0.5, 2, false);
  if (!engine) return 0;
  if (c.switch_mode) {
    solver::rt_blocks_set_lu_cache(*engine, 128);
    solver::rt_blocks_set_max_topology_passes(*engine, 32);
  }
  std::uint64_t h = base::kFnvOffset;
  for (std::size_t k = 0; k < 3000; ++k) {
    double a = c.amplitude * std::sin(2.0 * std::numbers::pi * 700.0 * static_cast<double>(k) / 48000.0);
    // Seven samples, k = 200, 600 and so on to 2600, are flipped and tripled. At k = 200 the sine
    // has run 2.9167 turns and is -0.5, so amplitude 1 gives 1.5.
    if (k % 400 == 200) a = -3.0 * a;
    if (k == 1500) a = std::nan("");
    // The result is dropped on purpose: the step with the NaN input may fail, and the node values
    // it leaves belong to the fingerprint too.
    solver::rt_blocks_step_ab(*engine, a, 0.0);
    // Sample 1501 still steps from the state the NaN left; the reset comes before the hashing, so
    // this sample contributes the reset values.
    if (k == 1501) solver::rt_blocks_reset(*engine);
    for (const double v : engine->x) {
      char bytes[sizeof v];
      // Hashing the raw bytes tells apart values that compare equal, such as 0.0 and -0.0.
      std::memcpy(bytes, &v, sizeof v);
      // The hash carries on from the previous value, so the order of nodes and samples counts as
      // well.
      h = base::fnv1a64_from(h, std::string_view(bytes, sizeof v));
    }
  }
  return h;
}

}  // namespace golden
