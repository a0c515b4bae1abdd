/*
 * Checks that a panic, an uncaught exception and a fatal signal each leave a message and a
 * backtrace before the process dies. Those three run as death tests in a child process; the last
 * test installs and removes the handlers in the test process itself.
 */
#include "framework/panic.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

namespace framework {
namespace {

[[noreturn]] void throw_boom() { throw std::runtime_error("boom"); }

class Panic : public ::testing::Test {
 protected:
  // Makes the child start the test program afresh instead of continuing from a bare fork, which is
  // unreliable once other threads exist.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Panic, LogsMessageLocationAndBacktrace) {
  EXPECT_DEATH(panic("the pattern lost its pivot"),
               "error .*panic at .*panic_test.cpp:[0-9]+ .*: the pattern lost its pivot\nbacktrace:\n");
}

TEST_F(Panic, AnUncaughtExceptionIsLogged) {
  // The `noexcept` lambda turns the throw into `std::terminate`. Without it the exception would
  // leave the statement, which a death test reports as a failure.
  EXPECT_DEATH(
      {
        install_panic_handlers();
        []() noexcept { throw_boom(); }();
      },
      "panic: uncaught exception: boom\nbacktrace:\n");
}

TEST_F(Panic, AFatalSignalIsLoggedAndHandedOn) {
  EXPECT_DEATH(
      {
        install_panic_handlers();
        std::raise(SIGSEGV);
      },
      "panic: fatal signal SIGSEGV .*\nbacktrace:\n");
}

// Installs are counted: after two, the first uninstall changes nothing and the second restores.
TEST_F(Panic, TheLastUninstallPutsThePreviousHandlersBack) {
  struct sigaction before {};
  sigaction(SIGSEGV, nullptr, &before);
  const std::terminate_handler terminate_before = std::get_terminate();
  install_panic_handlers();
  install_panic_handlers();
  uninstall_panic_handlers();
  EXPECT_NE(std::get_terminate(), terminate_before) << "still installed once";
  uninstall_panic_handlers();
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(std::get_terminate(), terminate_before);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace framework
