#pragma once
// Caller invariants (buffer lengths, index ranges) checked in every build type.
#include <string_view>

#include "fatal.hpp"

namespace solver::detail {

inline void require(bool ok, std::string_view message) noexcept {
  if (!ok) [[unlikely]]
    fatal(message);
}

}  // namespace solver::detail
