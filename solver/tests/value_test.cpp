/*
 * Checks how component values written as text turn into doubles, both through one shared parser
 * fed different letter tables and through wrappers that tidy the text first. Rows of text and
 * expected result pass through a common checker, where an empty expectation means the text must be
 * refused. Letter values are compared exactly with results computed by the same arithmetic, so the
 * order of the floating-point operations matters as much as the value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "solver/value.hpp"

namespace {

using solver::parse_value;

// Expected values are the formula multiplier × (I + F / 10^len(F)) in doubles.
double formula(double mult, double whole, double frac, int frac_digits) {
  // For 4k75 this is 1e3 * (4 + 75 / 10^2) = 4750. Regrouping the operations can change the last
  // bit and fail the exact comparisons.
  return mult * (whole + frac / std::pow(10.0, frac_digits));
}

struct ValueCase {
  const char* text;
  std::optional<double> expect;
};

// A failed ASSERT leaves only this helper: the remaining rows are skipped, but the calling test
// goes on.
void check(solver::MultiplierTable table, std::initializer_list<ValueCase> cases) {
  for (const auto& c : cases) {
    const auto got = parse_value(c.text, table);
    ASSERT_EQ(got.has_value(), c.expect.has_value()) << c.text;
    if (!got) continue;
    // NaN compares unequal even to itself, so it needs a test of its own.
    if (std::isnan(*c.expect)) {
      EXPECT_TRUE(std::isnan(*got)) << c.text;
    } else {
      EXPECT_EQ(*got, *c.expect) << c.text;  // bitwise: the formula, not the literal
    }
  }
}

const double inf = std::numeric_limits<double>::infinity();
const std::optional<double> none;

TEST(ParseValue, ResistanceLetters) {
  // A letter stands in for the decimal point, so it needs a digit before it and cannot join a
  // point or an exponent. Zeros after it count as places: 1k0001 is 1 + 1/10^4 thousands, or
  // 1000.1.
  check(solver::RESISTANCE_LETTERS,
        {{"4k7", formula(1e3, 4, 7, 1)}, {"4K7", formula(1e3, 4, 7, 1)},
         {"4k75", formula(1e3, 4, 75, 2)}, {"47k", formula(1e3, 47, 0, 0)},
         {"10R", 10.0}, {"0R1", formula(1, 0, 1, 1)}, {"2M2", formula(1e6, 2, 2, 1)},
         {"1M", 1e6}, {"R47", none}, {"470", 470.0}, {"4.7k", none}, {"1.5M", none},
         {"1e3k", none}, {"1k2k", none}, {"10k/1%", none}, {" 4k7", none}, {"4k7 ", none},
         {"", none}, {"1k0001", formula(1e3, 1, 1, 4)}, {"4700", 4700.0}, {"4.7e3", 4.7e3},
         {"0.0047", 0.0047}, {"k", none}, {"1k", 1000.0}});
}

TEST(ParseValue, CapacitanceLetters) {
  // Case matters in this table: 4N7 and 2U2 are refused, while the resistance table takes both 4k7
  // and 4K7.
  check(solver::CAPACITANCE_LETTERS,
        {{"100p", formula(1e-12, 100, 0, 0)}, {"2u2", formula(1e-6, 2, 2, 1)},
         {"4n7", formula(1e-9, 4, 7, 1)}, {"100n", formula(1e-9, 100, 0, 0)}, {"1m", 1e-3},
         {"1e-9", 1e-9}, {"4N7", none}, {"inf", inf}, {"2U2", none}, {"2\u00b5F", none}});
  // "4n7" is the formula, which differs from the literal 4.7e-9 in the last bit.
  EXPECT_EQ(*parse_value("4n7", solver::CAPACITANCE_LETTERS), 1e-9 * (4.0 + 7.0 / 10.0));
}

TEST(ParseValue, InductanceLetters) {
  check(solver::INDUCTANCE_LETTERS, {{"10m", formula(1e-3, 10, 0, 0)},
                                     {"4u7", formula(1e-6, 4, 7, 1)},
                                     {"100p", none},
                                     {"3n", formula(1e-9, 3, 0, 0)}});
}

TEST(ParseValue, PlainNumberGrammar) {
  // With an empty table only plain numbers remain. Overflow gives infinity and underflow zero, not
  // a refusal.
  check({}, {{"1", 1.0},          {"-1.5", -1.5},  {"+2", 2.0},        {".5", 0.5},
             {"5.", 5.0},         {"1e3", 1e3},    {"1E+3", 1e3},      {"1e-3", 1e-3},
             {"INF", inf},        {"-Infinity", -inf}, {"nan", std::nan("")},
             {"NaN", std::nan("")}, {"infin", none}, {"0x10", none},  {"1e", none},
             {".", none},         {"e5", none},    {"1,5", none},      {"1e400", inf},
             {"1e-400", 0.0},     {"--1", none},   {"1 ", none},       {"+", none},
             {"1.5.2", none}});
  const std::string huge(400, '9');
  EXPECT_EQ(solver::parse_plain_number(huge), inf);
  EXPECT_EQ(solver::parse_plain_number("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(ParseValue, DigitRunsBeyondTheDoubleRange) {
  // I and F are read as doubles: a run too long for the range is infinite,
  // and so is 10^len(F), so the formula gives infinity or NaN, never a value
  // with the run dropped.
  const std::string zeros(400, '0');
  struct Case {
    std::string text;
    solver::MultiplierTable table;
    // For 1k5 followed by 400 zeros, both the fraction and 10^401 are infinite, and their quotient
    // is NaN. With 301 digits the power is still finite, so the last row stays a number.
    double expect;
  } cases[] = {
      {"1" + zeros + "p", solver::CAPACITANCE_LETTERS, inf},
      {"1" + zeros + "k", solver::RESISTANCE_LETTERS, inf},
      {"1k5" + zeros, solver::RESISTANCE_LETTERS, std::nan("")},
      {"1k" + std::string(300, '0') + "5", solver::RESISTANCE_LETTERS, formula(1e3, 1, 5, 301)},
  };
  for (const Case& c : cases) {
    const auto got = parse_value(c.text, c.table);
    // Prints the length because the texts run to hundreds of characters.
    ASSERT_TRUE(got.has_value()) << c.text.size();
    if (std::isnan(c.expect)) {
      EXPECT_TRUE(std::isnan(*got)) << *got;
    } else {
      EXPECT_EQ(*got, c.expect) << c.text.size();
    }
  }
}

// The wrappers trim blanks, Unicode ones included, and drop everything from the slash on;
// parse_value itself refuses such text. With nothing before the slash there is no value.
TEST(ParseValue, Wrappers) {
  EXPECT_EQ(solver::parse_resistance_value(" 10k/1%"), 10000.0);
  EXPECT_EQ(solver::parse_resistance_value("\u00a04k7\t"), formula(1e3, 4, 7, 1));
  EXPECT_EQ(solver::parse_resistance_value("/5"), std::nullopt);
  EXPECT_EQ(solver::parse_small_value(" 100n "), 1e-9 * 100.0);
  EXPECT_EQ(solver::parse_inductance_value("\u3000" "10m"), 1e-3 * 10.0);
}

}  // namespace
