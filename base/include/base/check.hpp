#pragma once
// Internal-error stop for broken invariants of a caller (indices out of range,
// short buffers). Unlike assert it stays on in release builds; the test costs a
// compare and the failure path is out of line.
#define ZEL_CHECK(cond, message) \
  ((cond) ? static_cast<void>(0) : ::base::check_failed((message), __FILE__, __LINE__))

namespace base {

// Writes "internal error: <message> (<file>:<line>)" to standard error and aborts.
[[noreturn]] void check_failed(const char* message, const char* file, int line) noexcept;

}  // namespace base
