/*
 * Checks the conversions between control values and their display text in both directions, for
 * band gain, level and oversampling. The parsers answer refused text with an empty optional and
 * pull finite gains and levels into range. The level control runs through a taper, so its tests
 * rest on reference_taper, a separate interpolation that checks both the forward curve and the
 * positions parse_level returns.
 */
#include "mrq/texts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "base/format.hpp"

namespace mrq {
namespace {

TEST(Texts, BandGainFormatting) {
  struct Case {
    float db;
    const char* text;
  };
  // The sign belongs to the rounded value: -0.04 rounds to zero and must read "+0.0", while -0.06
  // becomes "-0.1".
  for (const Case& c : {Case{0.04f, "+0.0"}, Case{-0.04f, "+0.0"}, Case{0.0f, "+0.0"}, Case{-0.0f, "+0.0"},
                        Case{3.46f, "+3.5"}, Case{3.44f, "+3.4"}, Case{-15.0f, "-15.0"}, Case{15.0f, "+15.0"},
                        Case{-0.06f, "-0.1"}, Case{12.0f, "+12.0"}}) {
    EXPECT_EQ(format_band_gain(c.db), c.text) << c.db;
  }
}

TEST(Texts, BandGainParsing) {
  struct Case {
    const char* text;
    std::optional<float> db;
  };
  // Finite numbers outside ±15 are clamped, as 20 becomes 15, but 1e400 is too large for a finite
  // value and is refused like "inf".
  for (const Case& c : {
           Case{"+3.5 dB", 3.5f},
           Case{"  +3.5 dB \t", 3.5f},
           Case{"\u00A0-2\u2003", -2.0f},  // Unicode blanks
           Case{"20", 15.0f},
           Case{"-40dB", -15.0f},
           Case{"1dBdB", 1.0f},  // every trailing unit goes
           Case{"1e1", 10.0f},
           Case{".5", 0.5f},
           Case{"3.5 db", std::nullopt},  // the unit is case-sensitive
           Case{"abc", std::nullopt},
           Case{"", std::nullopt},
           Case{"dB", std::nullopt},
           Case{"+-3", std::nullopt},
           Case{"nan", std::nullopt},  // not finite: refused, not clamped
           Case{"inf", std::nullopt},
           Case{"-infinity", std::nullopt},
           Case{"1e400", std::nullopt},
       }) {
    EXPECT_EQ(parse_band_gain(c.text), c.db) << c.text;
  }
}

// The taper table and offset as the control is specified, for an independent
// interpolation in double precision.
constexpr std::array<double, 21> kTaper = {13.89, 11.68, 9.78,  8.09,  6.55,  5.11,   3.76,   2.46,   1.20,   -0.03, -1.26,
                                           -2.48, -3.71, -4.97, -6.26, -7.61, -9.05, -10.58, -12.27, -14.16, -16.35};
// Added to every table entry: the top is 13.89 + 1.5723195 = 15.4623195 dB, the bottom -16.35 +
// 1.5723195 = -14.7776805 dB.
constexpr double kOffset = 1.5723195;

// Position 1 is entry 0, the loudest. For p = 0.4872, x is 10.256, so the value lies 0.256 of the
// way from -1.26 to -2.48, about -1.57232, and the offset brings it to 0 dB.
double reference_taper(double p) {
  p = std::clamp(p, 0.0, 1.0);
  const double x = (1.0 - p) * 20.0;
  // At p = 0, x is 20; the cap at 19 uses the last segment in full instead of reading past the
  // table.
  const int i = std::min(static_cast<int>(std::floor(x)), 19);
  return (x - i) * (kTaper[i + 1] - kTaper[i]) + kTaper[i] + kOffset;
}

TEST(Texts, LevelTaperInterpolatesTheTable) {
  for (int i = 0; i <= 20; ++i) {
    const float p = 1.0f - static_cast<float>(i) / 20.0f;
    EXPECT_NEAR(level_taper_db(p), kTaper[i] + kOffset, 1e-5) << "table point " << i;
  }
  for (int k = 0; k <= 1000; ++k) {
    const double p = k / 1000.0;
    EXPECT_NEAR(level_taper_db(static_cast<float>(p)), reference_taper(p), 2e-5) << p;
  }
  EXPECT_NEAR(level_taper_db(0.4872f), 0.0, 1e-4) << "the default reads 0 dB";
  // Positions outside 0 to 1 read as the nearer end.
  EXPECT_EQ(level_taper_db(-1.0f), level_taper_db(0.0f));
  EXPECT_EQ(level_taper_db(2.0f), level_taper_db(1.0f));
  EXPECT_NEAR(level_taper_db(0.0f), -14.7776805, 1e-5);
  EXPECT_NEAR(level_taper_db(1.0f), 15.4623195, 1e-5);
}

TEST(Texts, LevelFormatting) {
  EXPECT_EQ(format_level(0.4872f), "+0.0 dB");
  EXPECT_EQ(format_level(1.0f), "+15.5 dB");
  EXPECT_EQ(format_level(0.0f), "-14.8 dB");
  EXPECT_EQ(format_level(1.5f), "+15.5 dB");
  EXPECT_EQ(format_level(-0.5f), "-14.8 dB");
}

TEST(Texts, LevelParsingInvertsTheTaper) {
  EXPECT_NEAR(*parse_level("0"), 0.4872f, 1e-6);
  // 6 dB less the offset is 4.4277, between entries 5 and 6 at x = 5.505, so p = 1 - 5.505 / 20 =
  // 0.7247.
  EXPECT_NEAR(*parse_level("+6 dB"), 0.7247f, 1e-4);
  EXPECT_NEAR(*parse_level("-6"), 0.2514f, 1e-4);
  EXPECT_NEAR(*parse_level("3.5dB"), *parse_level("3.5"), 0.0f);
  EXPECT_NEAR(*parse_level("20 dB"), 1.0f, 1e-6);
  EXPECT_NEAR(*parse_level("-40"), 0.0f, 1e-9);
  for (const char* bad : {"abc", "dB", "", "+", "-.", "1.2.3", "nan", "inf"}) {
    EXPECT_EQ(parse_level(bad), std::nullopt) << bad;
  }
  // Every displayable level reads back to the position of that level.
  for (int tenth = -147; tenth <= 154; ++tenth) {
    const double db = tenth / 10.0;
    const auto p = parse_level(base::format("{:.1}", db));
    ASSERT_TRUE(p) << db;
    ASSERT_NEAR(reference_taper(*p), db, 1e-4) << db;
  }
}

TEST(Texts, Oversampling) {
  // The value is an index, not a factor; those below 0 read as OFF and those above 2 as 4×.
  EXPECT_EQ(format_oversampling(0), "OFF");
  EXPECT_EQ(format_oversampling(-1), "OFF");
  EXPECT_EQ(format_oversampling(1), "2×");
  EXPECT_EQ(format_oversampling(2), "4×");
  EXPECT_EQ(format_oversampling(7), "4×");
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  // Text gives the factor, so "1", "2" and "4" become 0, 1 and 2. Case is ignored for "off" but
  // not for the trailing x, which may be repeated or mixed with ×.
  for (const Case& c : {Case{"OFF", 0}, Case{"Off", 0}, Case{"  off ", 0}, Case{"1", 0}, Case{"1×", 0},
                        Case{"2x", 1}, Case{"2 ×", 1}, Case{"+2", 1}, Case{"4×", 2}, Case{"4xx×", 2},
                        Case{"0", std::nullopt}, Case{"3", std::nullopt}, Case{"8", std::nullopt},
                        Case{"4X", std::nullopt}, Case{"four", std::nullopt}, Case{"-2", std::nullopt},
                        Case{"256", std::nullopt}, Case{"", std::nullopt}, Case{"offf", std::nullopt}}) {
    EXPECT_EQ(parse_oversampling(c.text), c.value) << c.text;
  }
}

}  // namespace
}  // namespace mrq
