/*
 * Prints to stderr and flushes first, since abort need not flush open streams.
 */
#include "solver/internal_error.hpp"

#include <cstdio>
#include <cstdlib>

namespace solver {

void internal_error(const char* what) noexcept {
  std::fprintf(stderr, "internal error: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace solver
