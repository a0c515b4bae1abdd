// The window tests run against a private X server of their own.
#include <gtest/gtest.h>

#include "xvfb/xvfb_server.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new test_support::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
