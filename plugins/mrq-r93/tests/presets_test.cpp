/*
 * Follows this plugin's presets from their data to the live parameters: the product record,
 * variant ids, defaults, the Init entry and the factory presets. The last test then expands a
 * preset, applies it and compares captured states. A factory preset stores only the band gains it
 * sets; the shared code adds defaults for the rest and takes the power switch from the current
 * state.
 */
#include "mrq/presets.hpp"

#include <gtest/gtest.h>

#include <map>

#include "mrq/params.hpp"
#include "mrq_common/preset/list.hpp"
#include "mrq_common/preset/values.hpp"

namespace mrq {
namespace {

using mrq_common::preset::PresetValue;
using mrq_common::preset::PresetValues;

TEST(ProductPresets, Record) {
  const auto& info = preset_info();
  EXPECT_EQ(info.plugin_id, "com.zel-plugin.mrq-r93");
  EXPECT_EQ(info.product_name, "MRQ-R93");
  ASSERT_EQ(info.excluded_ids.size(), 1u);
  EXPECT_EQ(info.excluded_ids[0], "power");
  // Init is not among these texts; the shared code adds it, so the finished list has six entries.
  EXPECT_EQ(info.factory_texts.size(), 5u);
}

// The saturation lookup also accepts a prefix that ends in an underscore, but no suffix, and case
// counts. Oversampling has no ids because its value is a plain number.
TEST(ProductPresets, VariantIds) {
  const auto ids = [](std::string_view id) {
    const auto v = enum_variant_ids(id);
    return std::vector<std::string_view>(v.begin(), v.end());
  };
  EXPECT_EQ(ids("mode"), (std::vector<std::string_view>{"link", "stereo"}));
  EXPECT_EQ(ids("xsat"), (std::vector<std::string_view>{"m12", "z0", "p6", "p12", "p18"}));
  EXPECT_EQ(ids("l_xsat").size(), 5u);
  EXPECT_EQ(ids("_xsat").size(), 5u);
  for (const char* none : {"os", "power", "Mode", "XSAT", "xsat_l", ""}) EXPECT_TRUE(ids(none).empty()) << none;
}

TEST(ProductPresets, DefaultsOfEveryParameter) {
  const PresetValues d = default_preset_values();
  // Power is still included here; it is dropped when a preset is made, which leaves Init with 28
  // values.
  EXPECT_EQ(d.size(), 29u);
  EXPECT_EQ(d.at("power"), PresetValue(true));
  EXPECT_EQ(d.at("l_level"), PresetValue(kDefaultLevel));
}

TEST(ProductPresets, InitPreset) {
  const auto init = mrq_common::preset::init_preset(preset_info());
  EXPECT_EQ(init.name, "Init");
  EXPECT_EQ(init.category, "Init");
  EXPECT_EQ(init.note, "Default state.");
  EXPECT_EQ(init.params.size(), 28u);
  EXPECT_FALSE(init.params.contains("power"));
  // Enum values are stored as ids rather than indexes, so they don't depend on the order of the
  // variants.
  EXPECT_EQ(init.params.at("mode"), PresetValue(std::string("stereo")));
  EXPECT_EQ(init.params.at("xsat"), PresetValue(std::string("p6")));
  EXPECT_EQ(init.params.at("os"), PresetValue(1));
  EXPECT_EQ(init.params.at("l_eq_on"), PresetValue(true));
  EXPECT_EQ(init.params.at("r_eq_on"), PresetValue(true));
  EXPECT_EQ(init.params.at("xfmr"), PresetValue(false));
  EXPECT_EQ(init.params.at("r_band_10"), PresetValue(0.0f));
  EXPECT_EQ(init.params.at("r_level"), PresetValue(kDefaultLevel));
}

// Band number -> gain in dB of each factory preset, in list order.
const std::vector<std::pair<std::string, std::map<int, float>>> kRows = {
    {"Air", {{8, 1.0f}, {9, 2.5f}, {10, 4.0f}}},
    {"Loudness", {{1, 5.0f}, {2, 3.5f}, {3, 1.5f}, {8, 1.0f}, {9, 2.5f}, {10, 4.0f}}},
    {"Mud Cut", {{3, -1.5f}, {4, -3.5f}, {5, -2.0f}}},
    {"Presence", {{7, 2.0f}, {8, 3.5f}, {9, 1.0f}}},
    {"Telephone", {{1, -15.0f}, {2, -15.0f}, {3, -12.0f}, {4, -6.0f}, {6, 4.0f}, {7, 5.0f}, {9, -12.0f}, {10, -15.0f}}},
};

TEST(ProductPresets, FactoryPresetsHoldTheirBandGainsOnly) {
  const auto list = mrq_common::preset::factory_presets(preset_info());
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0].name, "Init");
  const char* categories[] = {"Mastering", "Mastering", "Mix", "Mix", "Effect"};
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    // Init comes first, so row i is found at i + 1.
    const auto& e = list[i + 1];
    EXPECT_EQ(e.name, kRows[i].first);
    EXPECT_EQ(e.category, categories[i]);
    EXPECT_FALSE(e.user);
    EXPECT_FALSE(e.path);
    EXPECT_FALSE(e.preset.note.empty());
    // Each gain goes to both channels, so the three bands of "Air" make six values. Comparing
    // whole maps also catches a surplus value, such as a band stored at 0 dB.
    PresetValues expected;
    for (const auto& [band, gain] : kRows[i].second) {
      expected.emplace("l_band_" + std::to_string(band), gain);
      expected.emplace("r_band_" + std::to_string(band), gain);
    }
    EXPECT_EQ(e.preset.params, expected) << e.name;
  }
}

TEST(ProductPresets, ApplyingAFactoryPresetSetsTheRestToDefaults) {
  const auto params = default_params();
  const framework::ParamList list = params->list_params();
  // Move everything away from its default, the power switch included.
  for (const auto& e : list) e.param->set_normalized(e.param->default_normalized() > 0.5f ? 0.0 : 1.0);
  // This state has the power switch off, and preset_values takes that setting over from it.
  const auto before = framework::capture_state(list, *params, "1.2.1");

  const auto& info = preset_info();
  // Index 5 is the last entry: Init, then the five factory presets.
  const auto telephone = mrq_common::preset::factory_presets(info)[5].preset;
  EXPECT_TRUE(mrq_common::preset::preset_is_modified(info, telephone, before));
  // The preset alone names only some bands; this is the full state it stands for, ready to apply.
  const auto implied = mrq_common::preset::preset_values(info, telephone, before);
  EXPECT_TRUE(framework::apply_state(implied, list, *params).empty());

  // Array index 0 is l_band_1, at -15 dB, and index 5 is r_band_6, at 4 dB. Index 4 is l_band_5,
  // which this preset leaves out.
  EXPECT_FLOAT_EQ(params->l.band[0].value(), -15.0f);
  EXPECT_FLOAT_EQ(params->r.band[5].value(), 4.0f);
  EXPECT_FLOAT_EQ(params->l.band[4].value(), 0.0f) << "a band the preset leaves out takes its default";
  EXPECT_FLOAT_EQ(params->r.level.value(), kDefaultLevel);
  EXPECT_TRUE(params->l.eq_on.value());
  EXPECT_EQ(params->mode.value(), StereoMode::Stereo);
  EXPECT_EQ(params->os.value(), 1);
  EXPECT_FALSE(params->xfmr.value());
  EXPECT_EQ(params->xsat.value(), TransformerSaturation::P6);
  EXPECT_FALSE(params->power.value()) << "the power switch keeps its value";

  const auto after = framework::capture_state(list, *params, "1.2.1");
  // Power is still off, away from its default, yet the preset counts as unmodified because
  // excluded ids are not compared.
  EXPECT_FALSE(mrq_common::preset::preset_is_modified(info, telephone, after));
  // r_band_10 moves from -15 to -14 dB, and that one difference is enough to mark the preset as
  // modified.
  params->r.band[9].set_plain(-14.0);
  EXPECT_TRUE(mrq_common::preset::preset_is_modified(
      info, telephone, framework::capture_state(list, *params, "1.2.1")));
}

}  // namespace
}  // namespace mrq
