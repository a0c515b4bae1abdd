#pragma once
// Unicode lower case: the full mapping (one character may become two, and a
// capital sigma at the end of a word becomes the final sigma), independent of
// the locale.
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The lower-case form of a UTF-8 text. A malformed byte becomes U+FFFD.
std::string to_lower_full(std::string_view text);

// Equal when only the letters A-Z and a-z differ in case; every other byte
// must match exactly.
constexpr bool ascii_iequal(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace base
