/*
 * Exercises the JSON helpers from strict parsing of a whole record to writing numbers and text
 * back out. Parse failures are checked through the result's error text, and numbers of the wrong
 * kind or range through an empty optional. The tests share no state.
 */
#include "framework/json.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace framework::json {
namespace {

TEST(Json, ParseRecordRefusesRepeatedTopMembersAndTrailingText) {
  EXPECT_TRUE(parse_record(R"({"a":1,"b":{"a":2,"a":3}})")) << "inner repeats are not the record's";
  const auto repeated = parse_record(R"({"a":1,"a":2})");
  ASSERT_FALSE(repeated);
  EXPECT_NE(repeated.error().find("\"a\""), std::string::npos);
  EXPECT_FALSE(parse_record(R"({"a":1} x)"));
  EXPECT_TRUE(parse_record(" {\"a\":1} \n\t"));
  EXPECT_FALSE(parse_record("\xEF\xBB\xBF{}")) << "a byte order mark is not JSON";
  EXPECT_FALSE(parse_record("{\"a\":\"\xFF\"}")) << "malformed UTF-8";
  EXPECT_FALSE(parse_record(""));
  // The missing value is after the first newline, so the message must count lines and name the
  // second.
  const auto bad = parse_record("{\n  \"a\": }");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("line 2"), std::string::npos) << bad.error();
}

// Each limit is paired with its first neighbour outside. Whole values written as 3.0 or 1e3 are
// refused too: the notation decides, not the value.
TEST(Json, IntegersOfThe32BitRanges) {
  EXPECT_EQ(as_u32(Json::parse("4294967295")), 4294967295u);
  EXPECT_EQ(as_u32(Json::parse("4294967296")), std::nullopt);
  EXPECT_EQ(as_u32(Json::parse("-1")), std::nullopt);
  EXPECT_EQ(as_u32(Json::parse("3.0")), std::nullopt);
  EXPECT_EQ(as_u32(Json::parse("\"3\"")), std::nullopt);
  // Written as a subtraction because 2147483648 does not fit an `int`, so negating it would give a
  // wider type.
  EXPECT_EQ(as_i32(Json::parse("-2147483648")), -2147483647 - 1);
  EXPECT_EQ(as_i32(Json::parse("2147483648")), std::nullopt);
  EXPECT_EQ(as_i32(Json::parse("1e3")), std::nullopt);
}

TEST(Json, CompactDumpEscapesOnlyWhatJsonRequires) {
  // The space after `\x01` ends the hex escape. Only the quote, the backslash and the control
  // character come out escaped; é stays as it is.
  const Json j = {{"t", std::string("q\"b\\ \x01 é")}};
  EXPECT_EQ(dump_compact(j), "{\"t\":\"q\\\"b\\\\ \\u0001 é\"}");
  EXPECT_EQ(dump_compact(Json{{"t", "\xFF"}}), "{\"t\":\"\xEF\xBF\xBD\"}") << "malformed UTF-8 is replaced";
}

TEST(Json, FloatsWriteShortAndReadBackExactly) {
  EXPECT_EQ(Json(float_as_short_double(0.4872f)).dump(), "0.4872");
  EXPECT_EQ(Json(float_as_short_double(-15.0f)).dump(), "-15.0");
  // A fixed seed makes a failure repeatable. Random bit patterns reach tiny and huge magnitudes
  // that evenly spread values would hardly touch.
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; ++i) {
    const auto bits = static_cast<std::uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // JSON has no number for infinity or NaN.
    if (!std::isfinite(f)) continue;
    const double back = Json::parse(Json(float_as_short_double(f)).dump()).get<double>();
    ASSERT_EQ(static_cast<float>(back), f) << "bits " << bits;
  }
}

}  // namespace
}  // namespace framework::json
