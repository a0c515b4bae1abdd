/*
 * Hands the shared preset code one record with this plugin's names, factory texts and callbacks
 * for default values and enum variant ids.
 */
#include "mrq/presets.hpp"

#include "mrq/params.hpp"
#include "mrq/product.hpp"

namespace mrq {

mrq_common::preset::VariantIds enum_variant_ids(std::string_view id) {
  // The order matches the variants of the mode parameter.
  static constexpr std::array<std::string_view, 2> kModeIds = {"link", "stereo"};
  if (id == "mode") return kModeIds;
  return mrq_common::preset::xsat_variant_ids(id);
}

mrq_common::preset::PresetValues default_preset_values() {
  return mrq_common::preset::default_values_of(default_params()->list_params());
}

const mrq_common::preset::ProductPresetInfo& preset_info() {
  // Presets leave out the power switch, so applying one keeps its current state.
  static constexpr std::array<std::string_view, 1> kExcluded = {"power"};
  static const mrq_common::preset::ProductPresetInfo info{
      .plugin_id = product::kPluginId,
      .product_name = "MRQ-R93",
      .excluded_ids = kExcluded,
      .default_values = default_preset_values,
      .factory_texts = kFactoryPresetTexts,
      .variant_ids = enum_variant_ids,
  };
  return info;
}

}  // namespace mrq
