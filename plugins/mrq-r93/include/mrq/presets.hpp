#pragma once
// What the family's preset code needs of this product: its record, the two
// hooks and the texts of the factory presets.
#include <array>
#include <cstddef>
#include <string_view>

#include "mrq_common/preset/product.hpp"

namespace mrq {

inline constexpr std::size_t kFactoryPresetCount = 5;
// "Air", "Loudness", "Mud Cut", "Presence", "Telephone", in list order.
extern const std::array<std::string_view, kFactoryPresetCount> kFactoryPresetTexts;

// "mode": "link", "stereo"; the family's saturation ids for "xsat"; none else.
mrq_common::preset::VariantIds enum_variant_ids(std::string_view id);

// The default of every one of the 29 parameters, "power" included, from a
// freshly built parameter set.
mrq_common::preset::PresetValues default_preset_values();

// This product's record: plug-in id, "MRQ-R93", "power" left out of presets.
const mrq_common::preset::ProductPresetInfo& preset_info();

}  // namespace mrq
