/*
 * Supplies what a product contributes to presets: the ids they leave out, the variant ids of
 * certain enumerations and the default values of its parameters. init_preset combines the
 * product's defaults with its exclusions into the Init preset, which preset_values later uses as
 * the base under any other preset.
 */
#include "mrq_common/preset/product.hpp"

#include <algorithm>
#include <array>

#include "mrq_common/preset/values.hpp"

namespace mrq_common::preset {

bool ProductPresetInfo::excludes(std::string_view id) const noexcept {
  return std::find(excluded_ids.begin(), excluded_ids.end(), id) != excluded_ids.end();
}

VariantIds xsat_variant_ids(std::string_view id) {
  static constexpr std::array<std::string_view, 5> kIds = {"m12", "z0", "p6", "p12", "p18"};
  // Matches "xsat" itself and ids ending in "_xsat"; the rest get an empty list.
  if (id == "xsat" || (id.size() > 4 && id.ends_with("_xsat"))) return kIds;
  return {};
}

PresetValues default_values_of(const framework::ParamList& list) {
  PresetValues out;
  for (const auto& e : list) {
    const framework::Param& p = *e.param;
    const double d = p.default_plain();
    PresetValue v;
    switch (p.kind()) {
      case framework::ParamKind::Float: v = static_cast<float>(d); break;
      case framework::ParamKind::Int: v = static_cast<std::int32_t>(d); break;
      case framework::ParamKind::Bool: v = d >= 0.5; break;
      case framework::ParamKind::Enum: {
        const auto index = static_cast<std::size_t>(d);
        const auto variants = p.variants();
        // An enumeration is stored by id where the variant has one: a default of 2 becomes the
        // third variant's id. Without an id, or past the end of the list, the number is kept.
        if (index < variants.size() && !variants[index].id.empty()) {
          v = variants[index].id;
        } else {
          v = static_cast<std::int32_t>(index);
        }
        break;
      }
    }
    out.insert_or_assign(e.id, std::move(v));
  }
  return out;
}

Preset init_preset(const ProductPresetInfo& product) {
  Preset p{
      .format = std::string(kPresetFormat),
      .format_version = kPresetFormatVersion,
      .plugin = std::string(product.plugin_id),
      .name = "Init",
      .category = "Init",
      .note = "Default state.",
      .params = {},
  };
  // A local copy, because the loop empties it.
  PresetValues defaults = product.default_values();
  while (auto entry = next_included_default(product, defaults)) p.params.insert(std::move(*entry));
  return p;
}

}  // namespace mrq_common::preset
