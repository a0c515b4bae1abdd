/*
 * A crash is reported once and then ends the process, whether it arrives as a fatal signal, an
 * uncaught exception or a call of panic(). The three paths compete for g_in_panic: whoever sets it
 * first writes the report, and the SIGABRT that abort() raises later finds it set and adds
 * nothing. The signal path writes straight to the log's descriptor, while the other two go through
 * the logger and flush it. Installation is counted, so several users can share the process-wide
 * handlers.
 */
#include "framework/panic.hpp"

#include <execinfo.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "framework/log.hpp"

namespace framework {
namespace {

constexpr const char* kModule = "framework::panic";
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);

std::mutex g_install_lock;
// Guarded by g_install_lock. The handlers go in when it leaves 0 and come out when it returns to
// 0.
int g_install_count = 0;
std::terminate_handler g_previous_terminate = nullptr;
// Runs parallel to kFatalSignals: slot i holds the action found for the signal at index i.
struct sigaction g_previous_actions[kSignalCount];
// Set once a panic has been reported, so the abort that follows is not reported again.
std::atomic<bool> g_in_panic{false};

// write(2) of a whole text; the only output a signal handler may use.
void raw_write(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    // A short write continues with the remaining bytes; an error, even an interrupted call, drops
    // the rest.
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void report_signal(int sig, siginfo_t* info);

// Async-signal-safe: no allocation, no lock, no formatting library.
void on_fatal_signal(int sig, siginfo_t* info, void*) {
  if (!g_in_panic.exchange(true)) report_signal(sig, info);
  // Hand the signal on to whoever handled it before us.
  for (int i = 0; i < kSignalCount; ++i) {
    if (kFatalSignals[i] == sig) sigaction(sig, &g_previous_actions[i], nullptr);
  }
  // The signal is blocked while this handler runs, so it stays pending here and reaches the
  // restored action once the handler returns.
  raise(sig);
}

void report_signal(int sig, siginfo_t* info) {
  const int fd = log::raw_fd() >= 0 ? log::raw_fd() : STDERR_FILENO;
  char thread[17] = {};
  prctl(PR_GET_NAME, thread, 0, 0, 0);
  // Room for "0x", sixteen digits and the terminator, which the initializer has already zeroed.
  char address[2 + 16 + 1] = "0x";
  auto bits = reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr);
  // Fills the digits from the right, lowest four bits first: for 0x1f, 'f' goes to index 17, '1'
  // to index 16, and the rest become '0'.
  for (int i = 15; i >= 0; --i) {
    address[2 + i] = "0123456789abcdef"[bits & 0xF];
    bits >>= 4;
  }
  raw_write(fd, "error [");
  raw_write(fd, thread);
  raw_write(fd, "] panic: fatal signal ");
  raw_write(fd, signal_name(sig));
  raw_write(fd, " at address ");
  raw_write(fd, address);
  raw_write(fd, "\nbacktrace:\n");
  void* frames[64];
  // backtrace_symbols_fd() writes to the descriptor directly, where backtrace_symbols() would call
  // malloc, whose heap may be what just broke.
  const int n = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, n, fd);
}

void on_terminate() {
  std::string message = "terminate called without an active exception";
  // Null when terminate was called without an exception in flight, such as for a std::thread
  // destroyed while joinable; the default message then stays.
  if (const auto e = std::current_exception()) {
    try {
      // Throwing it again is how the catch clauses get to see its type.
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      message = std::string("uncaught exception: ") + ex.what();
    } catch (...) {
      message = "uncaught exception of an unknown type";
    }
  }
  if (!g_in_panic.exchange(true)) {
    ZEL_LOG_ERROR(kModule, "panic: {}\nbacktrace:\n{}", message, backtrace_text(1));
    log::flush();
  }
  // abort() below covers a previous handler that returns as well as the case of none. The
  // comparison keeps this function from calling itself without end.
  if (g_previous_terminate && g_previous_terminate != on_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

// Leaves out its own frame and skip callers above it: with skip = 1 the loop starts at index 2,
// past this function and the one that called it.
std::string backtrace_text(int skip) {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  // The names come as one malloc block holding both pointers and strings, so a single free
  // releases them. If that allocation fails, the frames are listed as "?".
  std::unique_ptr<char*, decltype(&std::free)> names(::backtrace_symbols(frames, n), &std::free);
  std::string out;
  for (int i = skip + 1; i < n; ++i) {
    out += "  ";
    out += names ? names.get()[i] : "?";
    out += '\n';
  }
  return out;
}

void install_panic_handlers() {
  std::lock_guard lock(g_install_lock);
  // Going on for a second user would save our own handlers as the previous ones and lose the real
  // ones.
  if (g_install_count++ > 0) return;
  // The first backtrace() loads the unwinder; do it here, not in a signal handler.
  void* probe[1];
  ::backtrace(probe, 1);
  g_previous_terminate = std::set_terminate(on_terminate);
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  // SA_ONSTACK uses the thread's alternate stack if it has one, which a stack overflow needs to be
  // reported at all. SA_RESETHAND returns the signal to its default action on entry, so a repeat
  // does not come back here.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kFatalSignals[i], &action, &g_previous_actions[i]);
}

void uninstall_panic_handlers() {
  std::lock_guard lock(g_install_lock);
  // An uninstall without a matching install is ignored, so the count cannot go below zero.
  if (g_install_count == 0 || --g_install_count > 0) return;
  // Put back only what is still ours: a handler installed after ours stays.
  if (std::get_terminate() == on_terminate) std::set_terminate(g_previous_terminate);
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    sigaction(kFatalSignals[i], nullptr, &current);
    // sa_sigaction and sa_handler may share storage, so the flag has to say which is in use before
    // the pointer is compared.
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == on_fatal_signal) {
      sigaction(kFatalSignals[i], &g_previous_actions[i], nullptr);
    }
  }
}

void panic(std::string_view message, SourceLocation where) noexcept {
  if (!g_in_panic.exchange(true)) {
    ZEL_LOG_ERROR(kModule, "panic at {}:{} ({}): {}\nbacktrace:\n{}", where.file, where.line, where.function, message,
                  backtrace_text(1));
    log::flush();
  }
  std::abort();
}

}  // namespace framework
