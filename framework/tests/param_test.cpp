/*
 * Checks parameters of each kind: mapping between plain and normalized values, setting, text in
 * both directions, and the ids and groups they get in lists. Small factories build a fresh
 * parameter for each test, so nothing set in one is seen in another. Out-of-range numbers are
 * generally clamped, while non-finite ones are refused when set or parsed.
 */
#include "framework/param.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/param_list.hpp"

namespace framework {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

FloatParam gain() { return FloatParam({.name = "Gain", .default_value = 0.0f, .min = -15.0f, .max = 15.0f, .unit = " dB"}); }
IntParam choice() { return IntParam({.name = "Choice", .default_value = 1, .min = 0, .max = 2}); }
EnumParamBase colour() { return EnumParamBase("Colour", {{"r", "Red"}, {"g", "Green"}, {"b", "Blue"}}, 1); }

TEST(Param, NormalisedValuesFollowTheKindsRules) {
  const FloatParam f = gain();
  EXPECT_FLOAT_EQ(f.plain_to_normalized(0.0), 0.5f);
  EXPECT_FLOAT_EQ(f.plain_to_normalized(-40.0), 0.0f) << "clamped to the range";
  // (7.5 + 15) / 30 = 0.75, and back the other way 0.25 gives -15 + 0.25 * 30 = -7.5.
  EXPECT_FLOAT_EQ(f.plain_to_normalized(7.5), 0.75f);
  EXPECT_DOUBLE_EQ(f.normalized_to_plain(0.25), -7.5);

  const IntParam i = choice();
  EXPECT_FLOAT_EQ(i.plain_to_normalized(1.9), 0.5f) << "integers truncate before mapping";
  EXPECT_FLOAT_EQ(i.plain_to_normalized(kNaN), 0.0f) << "NaN counts as 0";
  EXPECT_FLOAT_EQ(i.plain_to_normalized(1e300), 1.0f) << "saturates, then clamps";
  // The way back rounds instead of truncating: 0.74 * 2 = 1.48 becomes 1, and 0.76 * 2 = 1.52
  // becomes 2.
  EXPECT_DOUBLE_EQ(i.normalized_to_plain(0.74), 1.0);
  EXPECT_DOUBLE_EQ(i.normalized_to_plain(0.76), 2.0);

  const BoolParam b("On", false);
  EXPECT_FLOAT_EQ(b.plain_to_normalized(0.3), 0.3f) << "a bool keeps the number";
  EXPECT_DOUBLE_EQ(b.normalized_to_plain(0.6), 1.0);
}

// A value past the range still succeeds and is clamped, but infinity is refused rather than
// clamped. Callers can therefore read false as "nothing changed".
TEST(Param, SetPlainClampsRoundsAndRefusesNonFiniteValues) {
  FloatParam f = gain();
  ASSERT_TRUE(f.set_plain(3.25));
  EXPECT_EQ(f.value(), 3.25f);
  EXPECT_FLOAT_EQ(f.normalized(), (3.25f + 15.0f) / 30.0f);
  EXPECT_TRUE(f.set_plain(99.0));
  EXPECT_EQ(f.value(), 15.0f);
  for (const double bad : {kNaN, kInf, -kInf}) {
    EXPECT_FALSE(f.set_plain(bad));
    EXPECT_FALSE(f.set_normalized(bad));
    EXPECT_EQ(f.value(), 15.0f) << "a refused value changes nothing";
  }
  ASSERT_TRUE(f.set_plain(0.1));
  EXPECT_EQ(f.plain(), static_cast<double>(0.1f)) << "float parameters hold 32-bit values";

  IntParam i = choice();
  // Setting rounds 1.6 to 2, unlike `plain_to_normalized`, which cuts 1.9 down to 1.
  EXPECT_TRUE(i.set_plain(1.6));
  EXPECT_EQ(i.value(), 2);
  EXPECT_TRUE(i.set_plain(-5.0));
  EXPECT_EQ(i.value(), 0);
  EXPECT_TRUE(i.set_normalized(0.5));
  EXPECT_EQ(i.value(), 1);
}

// The flag of `text_for` decides whether the unit is appended. Parsing accepts the text with or
// without it, and ignores the case of names.
TEST(Param, DefaultTextsOfEachKind) {
  const FloatParam f = gain();
  EXPECT_EQ(f.text_for(2.5, false), "2.50");
  EXPECT_EQ(f.text_for(2.5, true), "2.50 dB");
  EXPECT_EQ(f.parse_text(" 2.5 dB "), 2.5);
  EXPECT_EQ(f.parse_text("40"), 15.0) << "clamped";
  EXPECT_EQ(f.parse_text("nan"), std::nullopt);
  EXPECT_EQ(f.parse_text("inf"), std::nullopt);
  EXPECT_EQ(f.parse_text("x"), std::nullopt);

  const BoolParam b("Power", true);
  EXPECT_EQ(b.text_for(1.0, true), "On");
  EXPECT_EQ(b.text_for(0.0, true), "Off");
  EXPECT_EQ(b.parse_text("OFF"), 0.0);
  EXPECT_EQ(b.parse_text("on"), 1.0);
  EXPECT_EQ(b.parse_text("maybe"), std::nullopt);

  const EnumParamBase e = colour();
  EXPECT_EQ(e.text_for(2.0, true), "Blue");
  EXPECT_EQ(e.text_for(7.0, true), "Blue") << "clamped to the last variant";
  EXPECT_EQ(e.parse_text("green"), 1.0);
  EXPECT_EQ(e.parse_text("r"), 0.0) << "variant ids are accepted too";
  EXPECT_EQ(e.parse_text("Purple"), std::nullopt);
  // Plain values are variant indexes, so three variants end at 2, and the default of 1 is Green.
  EXPECT_EQ(e.max(), 2.0);
  EXPECT_EQ(e.default_plain(), 1.0);
}

TEST(Param, TextHooksReplaceTheDefaultsAndNonFiniteResultsAreRefused) {
  const FloatParam f({.name = "x",
                      .min = -100.0f,
                      .max = 100.0f,
                      .unit = "%",
                      .to_text = [](float v) { return "<" + std::to_string(static_cast<int>(v)) + ">"; },
                      .from_text = [](std::string_view t) -> std::optional<float> {
                        if (t == "huge") return std::numeric_limits<float>::infinity();
                        return t == "seven" ? std::optional<float>(7.0f) : std::nullopt;
                      }});
  // The hook supplies only the number's text; the unit is still added after it.
  EXPECT_EQ(f.text_for(42.0, true), "<42>%");
  EXPECT_EQ(f.parse_text("seven"), 7.0);
  // The hook's infinity is refused, not clamped to 100.
  EXPECT_EQ(f.parse_text("huge"), std::nullopt);
}

TEST(ParamList, NestingPrefixesIdsAndGroups) {
  BoolParam a("a", false), b("b", false);
  ParamList out;
  // The prefix goes in front of each id as it stands. An empty group becomes the outer group
  // alone, without a trailing slash, and "inner" is joined to it as "L/inner".
  append_nested(out, {{"x", &a, ""}, {"y", &b, "inner"}}, "l_", "L");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].id, "l_x");
  EXPECT_EQ(out[0].group, "L");
  EXPECT_EQ(out[1].id, "l_y");
  EXPECT_EQ(out[1].group, "L/inner");
  EXPECT_EQ(out[1].param, &b);
}

TEST(ParamList, HostIdsAreFoldedFnvAndNeverInvalid) {
  // FNV-1a 64 of "" is 0xcbf29ce484222325: folded 0xcbf29ce4 ^ 0x84222325, top bit cleared.
  EXPECT_EQ(param_hash_id(""), (0xcbf29ce4u ^ 0x84222325u) & 0x7FFFFFFFu);
  EXPECT_EQ(param_hash_id("l_band_1"), param_hash_id("l_band_1"));
  // Ids that differ only in their nesting prefix need separate host ids, or the two sides would
  // share one parameter.
  EXPECT_NE(param_hash_id("l_band_1"), param_hash_id("r_band_1"));
  // With the top bit clear an id can never equal CLAP's invalid id, which has all 32 bits set.
  EXPECT_LT(param_hash_id("anything"), 0x80000000u);
}

}  // namespace
}  // namespace framework
