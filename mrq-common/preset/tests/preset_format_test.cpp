/*
 * Fixes the preset text format from both sides. The writing tests compare exact text, down to
 * indentation, key order and the spelling of floats, while the reading tests feed in hand-written
 * texts and check the resulting record or the error. Both sides meet in the round trip, where a
 * written sample has to read back equal. Errors come in two groups: reader failures that share one
 * prefix, and exact messages for well-formed records that this product cannot use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mrq_common/preset/preset.hpp"
#include "test_product.hpp"

namespace mrq_common::preset {
namespace {

using testing::test_product;

// Covers the four value kinds, plus characters that need escaping. The parameters are given with
// os before mode, while the expected text has them sorted.
Preset sample_preset() {
  return Preset{
      .format = "zel-preset",
      .format_version = 1,
      .plugin = "com.zel-plugin.test",
      .name = "Init",
      .category = "User",
      .note = "",
      .params = {{"l_band_1", 0.0f}, {"l_band_10", -1.5f}, {"l_band_2", 2.5f}, {"os", -2},
                 {"mode", std::string("st\"ér\\eo\x01\t")}, {"xfmr", false}},
  };
}

TEST(PresetText, WrittenExactly) {
  const char* expected = R"({
  "format": "zel-preset",
  "format_version": 1,
  "plugin": "com.zel-plugin.test",
  "name": "Init",
  "category": "User",
  "note": "",
  "params": {
    "l_band_1": {
      "f32": 0.0
    },
    "l_band_10": {
      "f32": -1.5
    },
    "l_band_2": {
      "f32": 2.5
    },
    "mode": {
      "string": "st\"ér\\eo\u0001\t"
    },
    "os": {
      "i32": -2
    },
    "xfmr": {
      "bool": false
    }
  }
})";
  EXPECT_EQ(write_preset(sample_preset()), expected);
}

TEST(PresetText, EmptyParamsOnOneLine) {
  Preset p = sample_preset();
  p.params.clear();
  const std::string text = write_preset(p);
  EXPECT_TRUE(text.ends_with("  \"note\": \"\",\n  \"params\": {}\n}")) << text;
}

TEST(PresetText, FloatTexts) {
  // Whole numbers keep a ".0". In this table 0.000001 and 1e12 are still written plainly, while
  // 1e-7 and 1e13 switch to an exponent, which carries a plus sign when positive. Infinity and NaN
  // have no JSON number form and become null.
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1.0f, "1.0"},
      {15.0f, "15.0"},
      {-15.0f, "-15.0"},
      {2.5f, "2.5"},
      {12.75f, "12.75"},
      {0.1f, "0.1"},
      {0.5f, "0.5"},
      {0.4872f, "0.4872"},
      {0.001234f, "0.001234"},
      {0.000001f, "0.000001"},
      {1e-7f, "1e-7"},
      {1.5e-7f, "1.5e-7"},
      {1e12f, "1000000000000.0"},
      {2.5e13f, "2.5e+13"},
      {1e13f, "1e+13"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::nanf(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f32(c.value), c.text) << c.text;
}

TEST(PresetText, WrittenTextReadsBackEqual) {
  const Preset p = sample_preset();
  const auto back = parse_preset(test_product(), write_preset(p));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, p);
}

TEST(PresetText, NonFiniteFloatMakesTheFileUnreadable) {
  Preset p = sample_preset();
  // The writer does not refuse infinity: it emits null, and the reader then rejects null as an
  // f32. So the failure shows on reading, not on writing.
  p.params["l_band_1"] = std::numeric_limits<float>::infinity();
  const auto back = parse_preset(test_product(), write_preset(p));
  ASSERT_FALSE(back);
  EXPECT_TRUE(back.error().starts_with("poškodený preset: ")) << back.error();
}

// A record of the test product around the given params text and extra members.
std::string record(const std::string& params, const std::string& head = R"("format": "zel-preset",
    "format_version": 1, "plugin": "com.zel-plugin.test", "name": "N")") {
  // head is the bare member list, without outer braces or a trailing comma. A case can therefore
  // drop, repeat or change a member while params stays in place.
  return "{" + head + ", \"params\": " + params + "}";
}

TEST(PresetRead, AcceptedForms) {
  const auto& product = test_product();
  {
    // The first "a" holds the lowest 32-bit integer. It has to parse although a later value
    // replaces it, because a number out of range would refuse the whole text.
    const auto p = parse_preset(product, record(R"({"b": {"f32": 3}, "a": {"i32": -2147483648},
        "c": {"bool": true}, "d": {"string": "x"}, "b2": {"f32": 1e-7}, "a": {"i32": 7}})"));
    ASSERT_TRUE(p) << p.error();
    // The text has no category or note, and both become empty. A missing name is refused instead.
    EXPECT_EQ(p->category, "");
    EXPECT_EQ(p->note, "");
    EXPECT_EQ(p->params.at("b"), PresetValue(3.0f)) << "an integer f32 reads as a float";
    EXPECT_EQ(p->params.at("b2"), PresetValue(1e-7f));
    EXPECT_EQ(p->params.at("a"), PresetValue(7)) << "a repeated id: the later value wins";
    EXPECT_EQ(p->params.at("c"), PresetValue(true));
    EXPECT_EQ(p->params.at("d"), PresetValue(std::string("x")));
  }
  {
    // Outer whitespace, another member order and an unknown member are accepted. A repeated key
    // inside the unknown value passes too, unlike a repeated member of the record itself. Version
    // 0 is older than the current 1 and still readable.
    const auto p = parse_preset(product, " \r\n\t{\"params\": {}, \"other\": {\"x\": [1, {\"y\": 2, \"y\": 3}]},"
                                         " \"name\": \"N\", \"plugin\": \"com.zel-plugin.test\","
                                         " \"format_version\": 0, \"format\": \"zel-preset\"}\n ");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->format_version, 0u);
  }
  {
    // The array form gives the seven members by position, from format to params. Six or eight
    // elements are refused further down.
    const auto p = parse_preset(
        product, R"(["zel-preset", 1, "com.zel-plugin.test", "N", "C", "note", {"a": {"bool": false}}])");
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->category, "C");
    EXPECT_EQ(p->note, "note");
    EXPECT_EQ(p->params.at("a"), PresetValue(false));
  }
}

TEST(PresetRead, Refusals) {
  const std::string damaged = "poškodený preset: ";
  // Several rows sit one step past a limit: version 4294967296 is 2^32, i32 2147483648 is 2^31,
  // and 1e39 is a fine JSON number but above the float maximum of about 3.4e38. A parameter value
  // has to be an object with exactly one member, whose lower-case key names the kind and whose
  // value has that type. Hence an empty object, two kinds, a repeated kind, "F32" and 1.0 under
  // i32 all fail.
  struct Case {
    std::string text;
    std::string error;  // the message, or its beginning for the reader's own texts
  } cases[] = {
      {"not json", damaged},
      {"", damaged},
      {"\xEF\xBB\xBF" + record("{}"), damaged},
      {record("{}") + " x", damaged},
      {"x " + record("{}"), damaged},
      {R"({"format": "zel-preset", "format_version": 1, "plugin": "com.zel-plugin.test", "params": {}})", damaged},
      {record("{}", R"("format": "zel-preset", "format_version": 1, "plugin": "com.zel-plugin.test")"), damaged},
      {record("{}", R"("format": "zel-preset", "format": "zel-preset", "format_version": 1,
           "plugin": "com.zel-plugin.test", "name": "N")"),
       damaged},
      {R"(["zel-preset", 1, "com.zel-plugin.test", "N", "C", "note"])", damaged},
      {R"(["zel-preset", 1, "com.zel-plugin.test", "N", "C", "note", {}, 1])", damaged},
      {"42", damaged},
      {record("{}", R"("format": "zel-preset", "format_version": -1, "plugin": "com.zel-plugin.test", "name": "N")"),
       damaged},
      {record("{}", R"("format": "zel-preset", "format_version": 1.5, "plugin": "com.zel-plugin.test", "name": "N")"),
       damaged},
      {record("{}", R"("format": "zel-preset", "format_version": 4294967296, "plugin": "com.zel-plugin.test",
           "name": "N")"),
       damaged},
      {record("{}", R"("format": "zel-preset", "format_version": 1, "plugin": "com.zel-plugin.test", "name": 5)"),
       damaged},
      {record("[]"), damaged},
      {record(R"({"a": {"i32": 2147483648}})"), damaged},
      {record(R"({"a": {"i32": 1.0}})"), damaged},
      {record(R"({"a": {"F32": 1.0}})"), damaged},
      {record(R"({"a": {"f32": 1.0, "i32": 1}})"), damaged},
      {record(R"({"a": {"f32": 1.0, "f32": 2.0}})"), damaged},
      {record(R"({"a": {}})"), damaged},
      {record(R"({"a": "stereo"})"), damaged},
      {record(R"({"a": {"f32": "1"}})"), damaged},
      {record(R"({"a": {"f32": 1e39}})"), damaged},
      {record(R"({"a": {"f32": 1e400}})"), damaged},
      {record(R"({"a": {"f32": null}})"), damaged},
      {record(R"({"a": {"bool": 1}})"), damaged},
      {record(R"({"a": {"string": 1}})"), damaged},
      {record("{}") + std::string(kMaxPresetBytes, ' '), damaged},
      {record("{}", R"("format": "ZEL-preset", "format_version": 1, "plugin": "com.zel-plugin.test", "name": "N")"),
       "toto nie je preset ZEL"},
      {record("{}", R"("format": "zel-preset", "format_version": 2, "plugin": "com.other.eq", "name": "N")"),
       "preset patrí inému pluginu (com.other.eq)"},
      {record("{}", R"("format": "zel-preset", "format_version": 2, "plugin": "com.zel-plugin.test", "name": "N")"),
       "preset je z novšej verzie pluginu"},
  };
  for (const auto& c : cases) {
    const auto p = parse_preset(test_product(), c.text);
    ASSERT_FALSE(p) << c.text;
    // For reader failures only the prefix is fixed, so the wording after it may change as long as
    // some text is there.
    if (c.error == damaged) {
      EXPECT_TRUE(p.error().starts_with(damaged)) << c.text << " -> " << p.error();
      EXPECT_GT(p.error().size(), damaged.size()) << "the reader's message follows";
    } else {
      // The plugin is checked before the version: the row with com.other.eq and version 2 reports
      // the foreign plugin, not the newer version.
      EXPECT_EQ(p.error(), c.error) << c.text;
    }
  }
}

TEST(PresetRead, SyntaxErrorsNameLineAndColumn) {
  // The bare word zel is on the second line, so lines are counted from 1.
  const auto p = parse_preset(test_product(), "{\n  \"format\": zel\n}");
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().find("line 2"), std::string::npos) << p.error();
}

}  // namespace
}  // namespace mrq_common::preset
