#pragma once
// Last words before the process dies: a broken invariant, an exception that
// nobody caught, or a fatal signal is logged at error level with its message,
// its source location and a backtrace.
#include <string>
#include <string_view>

namespace framework {

// Installs the terminate handler and the handlers of the fatal signals
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), chained to the ones they replace.
// Reference-counted: the last uninstall puts the previous handlers back, so
// nothing points into a library the host is about to unload.
void install_panic_handlers();
void uninstall_panic_handlers();

// Where a call was written, taken at the call site as std::source_location
// is (which clang 14 cannot build over libstdc++ 12).
struct SourceLocation {
  const char* file;
  unsigned line;
  const char* function;
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                          const char* function = __builtin_FUNCTION()) noexcept {
    return {file, line, function};
  }
};

// Logs the message, the location and a backtrace, then aborts.
[[noreturn]] void panic(std::string_view message, SourceLocation where = SourceLocation::current()) noexcept;

// The calling thread's stack, one frame per line, without the innermost `skip` frames.
std::string backtrace_text(int skip);

}  // namespace framework
