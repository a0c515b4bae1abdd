#pragma once
// UTF-8 decoding and the Unicode White_Space set (not the C locale's isspace).
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// True for the characters of the Unicode White_Space property.
constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;

// Decodes the character starting at s[pos] and advances pos past it. Returns
// kInvalidCodePoint (advancing by one byte) on a malformed sequence: overlong
// forms, surrogates and values above U+10FFFF are malformed.
char32_t decode_utf8(std::string_view s, std::size_t& pos) noexcept;

// Appends the UTF-8 form of a code point (at most U+10FFFF, not a surrogate).
void append_utf8(std::string& out, char32_t c);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view s) noexcept;

// The text without Unicode white space at either end. Expects valid UTF-8.
std::string_view trim_white_space(std::string_view s) noexcept;

}  // namespace base
