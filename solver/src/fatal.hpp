#pragma once
// Stops the program on a broken invariant of fixed data, in every build type.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace solver::detail {

[[noreturn]] inline void fatal(std::string_view message) noexcept {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace solver::detail
