/*
 * Pins down the exact output of the base helpers: float texts, placeholder patterns, NaN and
 * saturation rules, hashes, UTF-8 handling and Result. The cases are mostly literal inputs beside
 * literal results, chosen at the edges of a rule. The locale test is the one that changes
 * process-wide state, and it puts that back at the end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/fnv.hpp"
#include "base/format.hpp"
#include "base/num.hpp"
#include "base/utf8.hpp"

namespace {

// Shortest means as few digits as still read back exactly, so 0.1 + 0.2 needs 17 of them, and
// negative zero keeps its sign.
TEST(Format, ShortestPositional) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {{3.0, "3"},          {0.25, "0.25"},   {1e-7, "0.0000001"}, {-2.5, "-2.5"},
               {1e21, "1000000000000000000000"}, {0.1 + 0.2, "0.30000000000000004"},
               {0.0, "0"},          {-0.0, "-0"},     {std::nan(""), "NaN"},
               {INFINITY, "inf"},   {-INFINITY, "-inf"}};
  for (const auto& c : cases) EXPECT_EQ(base::fmt_shortest(c.x), c.text) << c.text;
}

TEST(Format, FixedAndExponent) {
  EXPECT_EQ(base::format("{:.3}", 2.5), "2.500");
  EXPECT_EQ(base::format("{:.3}", 0.0004), "0.000");
  EXPECT_EQ(base::format("{:.2e}", 3.1e-7), "3.10e-7");
  // 1.2345 lies exactly halfway at three decimals, and the tie goes to the even digit 4.
  EXPECT_EQ(base::format("{:.3e}", 12345.0), "1.234e4");
  EXPECT_EQ(base::format("{:e}", 3.1e-7), "3.1e-7");
  EXPECT_EQ(base::format("{:e}", 1e100), "1e100");
  EXPECT_EQ(base::format("{:+.3}", 0.5), "+0.500");
  EXPECT_EQ(base::format("{:+.3}", -2.0), "-2.000");
  // Zero has a clear sign bit, so it counts as positive and gets the plus.
  EXPECT_EQ(base::format("{:+.3}", 0.0), "+0.000");
  EXPECT_EQ(base::format("{:+.1e}", 3e-7), "+3.0e-7");
}

TEST(Format, PatternMixesKinds) {
  EXPECT_EQ(base::format("{}: hodnota '{}'", "R1", "4k7x"), "R1: hodnota '4k7x'");
  // The three arguments take the unsigned, signed and float constructors of FmtArg in turn.
  EXPECT_EQ(base::format("blok {} ({}) {}", std::size_t{3}, -2, 0.5), "blok 3 (-2) 0.5");
  EXPECT_EQ(base::format("{{}} {}", 'x'), "{} x");
}

TEST(Format, IndependentOfCLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // A later setlocale call may overwrite the returned text, so it is copied first.
  const std::string saved = old ? old : "C";
  // German writes a decimal comma, which would show up in the output if the locale leaked in.
  // Where that locale is not installed the test still runs, under C.UTF-8.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "C.UTF-8");
  EXPECT_EQ(base::format("{} {:.3}", 0.5, 1.25), "0.5 1.250");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Num, NanRules) {
  EXPECT_EQ(base::max_num(std::nan(""), 2.0), 2.0);
  EXPECT_EQ(base::min_num(1.0, std::nan("")), 1.0);
  EXPECT_TRUE(std::isnan(base::clamp_keep_nan(std::nan(""), 0.0, 1.0)));
  EXPECT_EQ(base::clamp_keep_nan(5.0, 0.0, 1.0), 1.0);
  EXPECT_EQ(base::saturating_cast<std::uint8_t>(std::nan("")), 0);
  EXPECT_EQ(base::saturating_cast<std::uint8_t>(300.0), 255);
  EXPECT_EQ(base::saturating_cast<std::uint8_t>(-3.0), 0);
  // 1e300 is far beyond 64 bits, so the cast must stop at the maximum, as a plain conversion would
  // be undefined.
  EXPECT_EQ(base::saturating_cast<std::int64_t>(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(base::saturating_cast<std::uint64_t>(1e300), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(base::saturating_cast<int>(-2.9), -2);
}

TEST(Fnv, PublishedVectors) {
  EXPECT_EQ(base::fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(base::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(base::fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

TEST(Utf8, WhiteSpaceSetAndTrim) {
  // Both ends of the ranges 0x09 to 0x0D and 0x2000 to 0x200A are here; 0x08, 0x0E and 0x200B
  // below sit just outside them.
  for (char32_t c : {0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F,
                     0x205F, 0x3000})
    EXPECT_TRUE(base::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : {0x08, 0x0E, 0x1F, 0x200B, 0xFEFF, 0x41})
    EXPECT_FALSE(base::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  EXPECT_EQ(base::trim_white_space("\u3000 4k7\u00a0\t"), "4k7");
  EXPECT_EQ(base::trim_white_space(" \u2028 "), "");
  // The last letter ends in a continuation byte, so trimming must step back to its lead byte
  // before judging it.
  EXPECT_EQ(base::trim_white_space("a\u00e9"), "a\u00e9");
}

TEST(Utf8, RejectsMalformed) {
  EXPECT_TRUE(base::is_valid_utf8("ok \u00e1\u20ac\U0001F600"));
  // In order: a byte that cannot lead, '/' overlong in two and three bytes, the surrogate U+D800,
  // 0x110000, a cut-off sequence and a lone continuation byte.
  for (const char* bad : {"\xff", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                          "\xe2\x82", "\x80"})
    EXPECT_FALSE(base::is_valid_utf8(bad));
}

}  // namespace

#include "base/result.hpp"

namespace {

base::Result<std::string> half(int x) {
  // Odd numbers take the failure side; both returns convert implicitly to Result.
  if (x % 2) return base::fail("liché");
  return std::string(static_cast<std::size_t>(x / 2), 'x');
}

TEST(Result, ValueOrText) {
  auto ok = half(4);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "xx");
  auto bad = half(3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "liché");
  base::Status s = base::fail("x");
  EXPECT_FALSE(s.has_value());
  EXPECT_TRUE(base::Status{}.has_value());
}

}  // namespace
