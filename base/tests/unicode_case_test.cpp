/*
 * Checks to_lower_full against fixed texts, with the context rule for sigma, characters that
 * change length and malformed input.
 */
#include "base/unicode_case.hpp"

#include <gtest/gtest.h>

namespace {

// Expected texts are Python's str.lower of the same input.
TEST(UnicodeCase, FullLowerCaseMapping) {
  struct Case {
    const char* text;
    const char* lower;
  } cases[] = {
      {"ABC xyz", "abc xyz"},
      {"Ärger ÖL", "ärger öl"},
      {"ΟΔΟΣ", "οδος"},
      {"ΟΔΟΣ.", "οδος."},
      {"Σ", "σ"},
      {"ΑΣ'Α", "ασ'α"},
      {"ΑΣ'", "ας'"},
      {"ΣΑΣ ΣΑΣ", "σας σας"},
      {"A\xCC\x81Σ\xCC\x81", "a\xCC\x81ς\xCC\x81"},
      {"İstanbul", "i\xCC\x87stanbul"},
      {"ǅ Ǆ", "ǆ ǆ"},
      {"ĀāĂ", "āāă"},
      {"ＡＢＣ", "ａｂｃ"},
      {"𐐀𐐁", "𐐨𐐩"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(base::to_lower_full(c.text), c.lower) << c.text;
}

TEST(UnicodeCase, MalformedBytesBecomeReplacementCharacter) {
  // The literal is split because B is a hex digit and would join the \xFF escape. EF BF BD is
  // U+FFFD in UTF-8.
  EXPECT_EQ(base::to_lower_full("A\xFF" "B"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
