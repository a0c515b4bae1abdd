#pragma once
// A private X server for tests that open windows: Xvfb on a display number
// it picks itself, DISPLAY pointing at it, stopped when the test program
// ends. A server that does not start ends the program with a message, so a
// machine without Xvfb fails loudly instead of skipping.
#include <gtest/gtest.h>

namespace test_support {

class XvfbEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  int pid_ = -1;
};

}  // namespace test_support
