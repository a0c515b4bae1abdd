/*
 * Log lines go through one process-wide spdlog logger, built on first use from the ZEL_LOG
 * environment variable. init() settles the level, the output and the raw descriptor once, and the
 * functions below then share them through state(). The logger writes to a distributing sink, so a
 * Capture can hang a second, in-memory output beside the normal one and take it away again.
 * write() and flush() swallow exceptions, so a failing output does not reach the code that logs.
 */
#include "framework/log.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace framework::log {
namespace {

// %N: the calling thread's name (formatting runs on the thread that logs).
class ThreadNameFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg&, const std::tm&, spdlog::memory_buf_t& dest) override {
    // PR_GET_NAME fills at most 16 bytes with the terminator; the zeroed array keeps the length
    // scan inside it.
    char name[17] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    dest.append(name, name + std::char_traits<char>::length(name));
  }
  // Sinks get their own clone of the formatter, custom flags included. The flag has no state, so a
  // fresh object serves as a copy.
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<ThreadNameFlag>();
  }
};

// The module travels in the source location's function-name slot, printed by %!.
constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e %-5l [%N %t] %! %s:%# %v";

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>();
  // The flag has to be known before set_pattern(), because the pattern is compiled there and %N is
  // looked up at that moment.
  f->add_flag<ThreadNameFlag>('N');
  f->set_pattern(kPattern);
  return f;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    case Level::Off: break;
  }
  return spdlog::level::off;
}

struct State {
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks;
  std::shared_ptr<spdlog::logger> logger;
  // Stays -1 when the level is Off, and also when the log file opens for spdlog but not for the
  // second open in set_up().
  int fd = -1;
};

State& state() {
  static State s;
  return s;
}

std::once_flag g_init;

// Runs inside call_once, so it fills the state without a lock.
void set_up() {
  const char* env = std::getenv("ZEL_LOG");
  const Config config = parse_config(env ? env : "");
  State& s = state();
  s.sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  // With Off no output is made and a named file is not even created, but the logger and its sink
  // list still exist for a Capture.
  if (config.level != Level::Off) {
    spdlog::sink_ptr output;
    if (!config.file.empty()) {
      try {
        output = std::make_shared<spdlog::sinks::basic_file_sink_mt>(config.file);
        // spdlog keeps its own handle private, so raw writes get a second one. The sink has just
        // created the file, hence no O_CREAT, and O_APPEND puts raw text after what is already
        // there.
        s.fd = ::open(config.file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      } catch (const std::exception&) {
        // An unwritable log file must not stop the plug-in: standard error serves.
      }
    }
    if (!output) {
      output = std::make_shared<spdlog::sinks::stderr_sink_mt>();
      s.fd = STDERR_FILENO;
    }
    // The output keeps the configured level even while a Capture lowers the logger's.
    output->set_level(to_spdlog(config.level));
    s.sinks->add_sink(output);
  }
  s.logger = std::make_shared<spdlog::logger>("zel", s.sinks);
  // The formatter is handed to the sinks attached at this moment, so it comes after add_sink(); a
  // sink added later has to bring its own.
  s.logger->set_formatter(make_formatter());
  s.logger->set_level(to_spdlog(config.level));
  // Lines below warn may wait in a buffer until flush() or the next warning.
  s.logger->flush_on(spdlog::level::warn);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Splits the value at commas into level words and file names, in any order; the last of each kind
// wins. "debug, zel.log" gives Debug and that file. A word that is no level is taken as a file
// name, and empty items are passed over.
Config parse_config(std::string_view value) {
  static constexpr std::pair<std::string_view, Level> kLevels[] = {
      {"error", Level::Error}, {"warn", Level::Warn},   {"info", Level::Info},
      {"debug", Level::Debug}, {"trace", Level::Trace}, {"off", Level::Off},
  };
  Config config;
  while (!value.empty()) {
    const auto comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    // Without a comma the rest must be emptied here: npos + 1 wraps to 0, and substr(0) would hand
    // back the same item forever.
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.empty()) continue;
    bool is_level = false;
    for (const auto& [word, level] : kLevels) {
      if (ascii_iequal(item, word)) {
        config.level = level;
        is_level = true;
      }
    }
    if (is_level) continue;
    // An empty name stands for standard error, so "a.log,stderr" undoes the file given before it.
    config.file = ascii_iequal(item, "stderr") ? std::string() : std::string(item);
  }
  return config;
}

void init() { std::call_once(g_init, set_up); }

bool enabled(Level level) noexcept {
  init();
  // This asks the logger, whose level a Capture may have lowered, so it can be true for a line
  // that the normal output then drops by its own level.
  return state().logger->should_log(to_spdlog(level));
}

void write(Level level, const char* module, const char* file, int line, std::string_view text) noexcept {
  try {
    init();
    // The text is passed as a finished message and not as a format string, so braces in it are
    // printed as they stand.
    state().logger->log(spdlog::source_loc{file, line, module}, to_spdlog(level), text);
  } catch (...) {
    // A failing log line is dropped; logging never takes the caller down.
  }
}

void flush() noexcept {
  try {
    init();
    state().logger->flush();
  } catch (...) {
  }
}

int raw_fd() noexcept {
  init();
  return state().fd;
}

// The sink keeps a reference to the stream, so out must stay declared before sink: it is built
// first and destroyed last.
struct Capture::Impl {
  spdlog::level::level_enum saved_level = spdlog::level::info;
  std::shared_ptr<std::ostringstream> out = std::make_shared<std::ostringstream>();
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink =
      std::make_shared<spdlog::sinks::ostream_sink_mt>(*out, true);
};

// Opens the logger to Info or keeps it lower if it already was. From error it goes to info, so the
// capture sees Info and Warn lines too; from trace it stays at trace.
Capture::Capture() : impl_(std::make_unique<Impl>()) {
  init();
  impl_->sink->set_formatter(make_formatter());
  State& s = state();
  s.sinks->add_sink(impl_->sink);
  impl_->saved_level = s.logger->level();
  s.logger->set_level(std::min(impl_->saved_level, spdlog::level::info));
}

// Puts back the level found at construction, so overlapping captures have to end in the reverse of
// the order in which they began.
Capture::~Capture() {
  State& s = state();
  s.logger->set_level(impl_->saved_level);
  s.sinks->remove_sink(impl_->sink);
}

std::string Capture::text() const { return impl_->out->str(); }

}  // namespace framework::log
