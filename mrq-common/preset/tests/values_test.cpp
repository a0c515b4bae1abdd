/*
 * Tests how a preset combines with a product's defaults and the current state. One direction
 * builds the full state a preset implies: its own value if present, else the default, with
 * excluded ids kept from the current state. The modified check compares the current state with a
 * preset by the same rules, and the other direction makes a preset out of the current state.
 */
#include <gtest/gtest.h>

#include "mrq_common/preset/values.hpp"
#include "test_product.hpp"

namespace mrq_common::preset {
namespace {

using testing::test_product;

// The test product's parameters, all away from their defaults.
SavedState moved_state() {
  // The version and the non-empty fields let a test see that state outside the parameters is
  // carried over unchanged.
  return SavedState{
      .version = "1.0",
      .params = {{"l_band_1", 4.0f}, {"l_band_2", -2.0f}, {"l_eq_on", false}, {"mode", std::string("link")},
                 {"os", 2}, {"power", false}, {"xsat", std::string("m12")}},
      .fields = {{"preset", "{}"}},
  };
}

Preset preset_of(PresetValues params) {
  return Preset{"zel-preset", 1, "com.zel-plugin.test", "P", "C", "", std::move(params)};
}

TEST(PresetValues, PresetThenDefaultsExcludedKeepsCurrent) {
  // One preset with four cases: an ordinary value, an excluded id, an id the product does not
  // have, and a value of another kind than its default.
  const Preset p = preset_of({{"l_band_2", 3.0f}, {"power", true}, {"unknown", 1.0f}, {"os", std::string("2x")}});
  const SavedState implied = preset_values(test_product(), p, moved_state());
  EXPECT_EQ(implied.version, "1.0");
  EXPECT_EQ(implied.fields, moved_state().fields);
  // The unknown id is dropped. l_band_1 is not in the preset, so it returns to its default 0.0
  // rather than keeping the current 4.0.
  const PresetValues expected = {
      {"l_band_1", 0.0f}, {"l_band_2", 3.0f}, {"l_eq_on", true}, {"mode", std::string("stereo")},
      {"os", std::string("2x")},  // the kind as the preset stores it
      {"power", false},           // excluded: the current value stays
      {"xsat", std::string("p6")},
  };
  EXPECT_EQ(implied.params, expected);
}

TEST(PresetValues, EmptyStateIsNeverModified) {
  // A state without parameters counts as unmodified, even though the preset's 3.0 differs from the
  // default 0.0.
  EXPECT_FALSE(preset_is_modified(test_product(), preset_of({{"l_band_1", 3.0f}}), SavedState{}));
}

TEST(PresetValues, ModifiedCheck) {
  // Floats count as equal within 1e-4 times their magnitude, which is taken as at least 1. For 2.0
  // the tolerance is 2e-4, so 2.0001 passes and 2.0005 does not. For 0.5 it is 1e-4, so a
  // difference of 0.00005 passes and 0.0002 does not.
  struct Case {
    const char* what;
    PresetValue stored;
    // An integer matches a text when it is the text's position in the id list: mode has link and
    // stereo, so 1 matches stereo. os has no list, so a text there differs from any integer. Other
    // mixed kinds differ even with equal numbers, such as 1.0f and 1.
    PresetValue current;
    bool modified;
    const char* id = "l_band_1";
  } cases[] = {
      {"within 2 x 1e-4", 2.0f, 2.0001f, false},
      {"beyond 2 x 1e-4", 2.0f, 2.0005f, true},
      {"floor of 1", 0.5f, 0.50005f, false},
      {"beyond the floor", 0.5f, 0.5002f, true},
      {"bool equal", true, true, false, "l_eq_on"},
      {"bool differs", true, false, true, "l_eq_on"},
      {"i32 equal", 1, 1, false, "os"},
      {"i32 differs", 1, 2, true, "os"},
      {"index against id", 1, std::string("stereo"), false, "mode"},
      {"index against another id", 1, std::string("link"), true, "mode"},
      {"id against index", std::string("p12"), 3, false, "xsat"},
      {"unknown id", std::string("mono"), std::string("mono"), false, "mode"},  // same kind, equal payloads
      {"unknown id against a known one", std::string("mono"), std::string("stereo"), true, "mode"},
      {"text without a list", std::string("a"), 0, true, "os"},
      {"float against int", 1.0f, 1, true, "os"},
      {"bool against int", true, 1, true, "l_eq_on"},
  };
  for (const auto& c : cases) {
    // Starting from the defaults makes the other parameters agree, so the result depends on this
    // row alone.
    SavedState state{.version = "", .params = testing::test_defaults(), .fields = {}};
    state.params[c.id] = c.current;
    EXPECT_EQ(preset_is_modified(test_product(), preset_of({{c.id, c.stored}}), state), c.modified) << c.what;
  }
}

TEST(PresetValues, ExcludedIdsAreNotCompared) {
  SavedState state{.version = "", .params = testing::test_defaults(), .fields = {}};
  state.params["power"] = false;
  EXPECT_FALSE(preset_is_modified(test_product(), preset_of({{"power", true}}), state));
  state.params["l_band_2"] = 1.0f;
  EXPECT_TRUE(preset_is_modified(test_product(), preset_of({}), state)) << "an absent value compares to its default";
}

TEST(PresetValues, PresetFromCurrentLeavesOutExcluded) {
  const Preset p = preset_from_current(test_product(), "Mine", "Mix", moved_state());
  EXPECT_EQ(p.format, "zel-preset");
  EXPECT_EQ(p.format_version, 1u);
  EXPECT_EQ(p.plugin, "com.zel-plugin.test");
  EXPECT_EQ(p.name, "Mine");
  EXPECT_EQ(p.category, "Mix");
  EXPECT_EQ(p.note, "");
  PresetValues expected = moved_state().params;
  expected.erase("power");
  EXPECT_EQ(p.params, expected);
  // A preset just made from a state is unmodified against it, although power is off, away from its
  // default, and missing from the preset.
  EXPECT_FALSE(preset_is_modified(test_product(), p, moved_state()));
}

TEST(PresetValues, InitPresetIsTheDefaultsButExcluded) {
  const Preset init = init_preset(test_product());
  EXPECT_EQ(init.name, "Init");
  EXPECT_EQ(init.category, "Init");
  EXPECT_EQ(init.note, "Default state.");
  PresetValues expected = testing::test_defaults();
  expected.erase("power");
  EXPECT_EQ(init.params, expected);
}

TEST(PresetProduct, SaturationIds) {
  // The list belongs to the id xsat and to ids that end in _xsat, even with nothing before the
  // underscore. Case matters, and xsat_l does not qualify.
  EXPECT_EQ(xsat_variant_ids("xsat").size(), 5u);
  EXPECT_EQ(xsat_variant_ids("l_xsat").size(), 5u);
  EXPECT_EQ(xsat_variant_ids("_xsat").size(), 5u);
  EXPECT_EQ(xsat_variant_ids("xsat")[2], "p6");
  EXPECT_TRUE(xsat_variant_ids("XSAT").empty());
  EXPECT_TRUE(xsat_variant_ids("xsat_l").empty());
  EXPECT_TRUE(xsat_variant_ids("sat").empty());
}

}  // namespace
}  // namespace mrq_common::preset
