/*
 * Checks how the log setting is read, what a written line contains, and that a disabled level
 * costs no formatting. The last two tests go through the logging macros, with a `Capture` alive to
 * collect the text.
 */
#include "framework/log.hpp"

#include <gtest/gtest.h>

namespace framework::log {
namespace {

// The level and the path may come in either order, with spaces and in any letter case. "stderr"
// leaves the file empty, and an empty setting gives Info.
TEST(Log, ConfigNamesALevelAndATarget) {
  struct Case {
    const char* value;
    Level level;
    const char* file;
  };
  for (const Case& c : {
           Case{"", Level::Info, ""},
           Case{"debug", Level::Debug, ""},
           Case{"TRACE,/tmp/zel.log", Level::Trace, "/tmp/zel.log"},
           Case{" /var/log/x.log , warn ", Level::Warn, "/var/log/x.log"},
           Case{"off", Level::Off, ""},
           Case{"error,stderr", Level::Error, ""},
       }) {
    const Config config = parse_config(c.value);
    EXPECT_EQ(config.level, c.level) << c.value;
    EXPECT_EQ(config.file, c.file) << c.value;
  }
}

TEST(Log, ALineCarriesLevelThreadModuleAndSourceLine) {
  Capture capture;
  ZEL_LOG_WARN("zel_test", "value {} of {}", 3, "x");
  // Must stay directly below the logging call, whose line number it works out.
  const int line = __LINE__ - 1;
  const std::string text = capture.text();
  EXPECT_NE(text.find("warn"), std::string::npos) << text;
  EXPECT_NE(text.find("zel_test log_test.cpp:" + std::to_string(line) + " value 3 of x"), std::string::npos) << text;
  EXPECT_NE(text.find("[framework_tests"), std::string::npos) << "thread name: " << text;
  // Local time first: "YYYY-MM-DD HH:MM:SS.mmm".
  ASSERT_GE(text.size(), 23u);
  // Offsets into the time stamp: 4 follows the year, 10 parts date from time, 19 precedes the
  // milliseconds.
  EXPECT_EQ(text[4], '-');
  EXPECT_EQ(text[10], ' ');
  EXPECT_EQ(text[19], '.');
}

TEST(Log, LinesBelowTheLevelAreNotFormatted) {
  Capture capture;
  bool formatted = false;
  const auto touch = [&] {
    formatted = true;
    return 1;
  };
  ZEL_LOG_TRACE("zel_test", "{}", touch());
  // Compared with `enabled` rather than false, so the test holds whether or not trace is on.
  EXPECT_EQ(formatted, enabled(Level::Trace));
}

}  // namespace
}  // namespace framework::log
