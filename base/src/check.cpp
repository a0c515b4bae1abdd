/*
 * Reports through C stdio and flushes before the abort, because abort need not flush open streams.
 */
#include "base/check.hpp"

#include <cstdio>
#include <cstdlib>

namespace base {

void check_failed(const char* message, const char* file, int line) noexcept {
  std::fprintf(stderr, "internal error: %s (%s:%d)\n", message, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace base
