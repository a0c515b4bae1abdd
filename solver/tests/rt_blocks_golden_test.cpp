// The default paths of the block engine step exactly as they did before the
// reduction, simplification, split assembly and Jacobian reuse existed: the
// fingerprints below were taken from that code, for every fixture with a
// sine, jumps, a non-finite sample and a reset, slow blocks at decimation 2,
// and switch mode with its LU cache.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "rt_blocks_golden.hpp"

namespace {

TEST(BlockEngineGolden, DefaultPathsStepBitForBitAsBefore) {
  const std::map<std::string, std::uint64_t> stored = {
      {"rc", 0xe402637565cabd38ULL},
      {"lc", 0x4531db3f7b03d449ULL},
      {"clipper", 0xcbfa3f82de73d21dULL},
      {"opamp", 0x745341a3930f0bd3ULL},
      {"opamp_two_stage", 0xa73acbb0125cc414ULL},
      {"opamp_switch", 0x2bcb28a4b48acd87ULL},
      {"ladder", 0x1c3b17e00d4a978aULL},
  };
  for (const auto& c : golden::golden_cases())
    EXPECT_EQ(golden::fingerprint(c, ZEL_TEST_DATA), stored.at(c.label)) << c.label;
}

}  // namespace
