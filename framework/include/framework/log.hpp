#pragma once
// The process-wide logger of the plug-in.
//
// Every line carries the local time, the level, the thread, the module and
// source line, and the message. Output and level come from the environment
// variable ZEL_LOG, read once on first use: a comma-separated list of a level
// (error, warn, info, debug, trace, off) and a target ("stderr", or the path
// of a file to append to); default "info,stderr". Example: ZEL_LOG=debug,/tmp/zel.log
//
// Nothing may be logged on the audio thread's normal path: logging formats
// text and takes locks.
#include <memory>
#include <string>
#include <string_view>

#include "base/format.hpp"

namespace framework::log {

enum class Level { Trace, Debug, Info, Warn, Error, Off };

struct Config {
  Level level = Level::Info;
  std::string file;  // empty: standard error
};

// Reads a ZEL_LOG value; unknown level words are taken as a file path.
Config parse_config(std::string_view value);

// Sets the logger up from ZEL_LOG unless it already is.
void init();

bool enabled(Level level) noexcept;
void write(Level level, const char* module, const char* file, int line, std::string_view text) noexcept;
void flush() noexcept;

// The descriptor the log writes to (2 for standard error), for the fatal
// signal path, which may only use write(2); -1 when logging is off.
int raw_fd() noexcept;

// Collects every line logged while it lives (tests look at what was logged).
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::string text() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace framework::log

#define ZEL_LOG_AT(level, module, ...)                                                      \
  do {                                                                                      \
    if (::framework::log::enabled(level))                                                   \
      ::framework::log::write(level, module, __FILE__, __LINE__, ::base::format(__VA_ARGS__)); \
  } while (0)
#define ZEL_LOG_ERROR(module, ...) ZEL_LOG_AT(::framework::log::Level::Error, module, __VA_ARGS__)
#define ZEL_LOG_WARN(module, ...) ZEL_LOG_AT(::framework::log::Level::Warn, module, __VA_ARGS__)
#define ZEL_LOG_INFO(module, ...) ZEL_LOG_AT(::framework::log::Level::Info, module, __VA_ARGS__)
#define ZEL_LOG_DEBUG(module, ...) ZEL_LOG_AT(::framework::log::Level::Debug, module, __VA_ARGS__)
#define ZEL_LOG_TRACE(module, ...) ZEL_LOG_AT(::framework::log::Level::Trace, module, __VA_ARGS__)
