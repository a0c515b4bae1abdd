#pragma once
// Unicode lower case: the full mapping (one character may become two, and a
// capital sigma at the end of a word becomes the final sigma), independent of
// the locale.
#include <string>
#include <string_view>

namespace base {

// The lower-case form of a UTF-8 text. A malformed byte becomes U+FFFD.
std::string to_lower_full(std::string_view text);

}  // namespace base
