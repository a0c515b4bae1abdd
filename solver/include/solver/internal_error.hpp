#pragma once
// Stop for a broken invariant of a caller (node beyond the unknowns, short
// buffer): stays on in release builds, out of line on the failure path.

namespace solver {

// Writes "internal error: <what>" to standard error and aborts.
[[noreturn]] void internal_error(const char* what) noexcept;

inline void require(bool ok, const char* what) noexcept {
  if (!ok) [[unlikely]]
    internal_error(what);
}

}  // namespace solver
