#pragma once
// 64-bit FNV-1a over the bytes of a text.
#include <cstdint>
#include <string_view>

namespace base {

inline constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// Continues an FNV-1a hash from state h over the bytes of s.
constexpr std::uint64_t fnv1a64_from(std::uint64_t h, std::string_view s) noexcept {
  for (char c : s) {
    h ^= static_cast<std::uint8_t>(c);
    h *= kFnvPrime;
  }
  return h;
}

constexpr std::uint64_t fnv1a64(std::string_view s) noexcept { return fnv1a64_from(kFnvOffset, s); }

static_assert(fnv1a64("") == 0xcbf29ce484222325ULL);
static_assert(fnv1a64("a") == 0xaf63dc4c8601ec8cULL);
static_assert(fnv1a64("foobar") == 0x85944171f73967e8ULL);

}  // namespace base
