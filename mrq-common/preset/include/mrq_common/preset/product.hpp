#pragma once
// What a product of the family tells the preset code about itself, and the
// built-in Init preset made from it.
#include <span>
#include <string_view>

#include "framework/param_list.hpp"
#include "mrq_common/preset/preset.hpp"

namespace mrq_common::preset {

// An enumerated parameter's variant ids, index 0 first; empty for a
// parameter that has none.
using VariantIds = std::span<const std::string_view>;

// One static record per product, never changed.
struct ProductPresetInfo {
  std::string_view plugin_id;     // preset files must carry it
  std::string_view product_name;  // names the user preset folder
  std::span<const std::string_view> excluded_ids;  // never stored, compared or applied
  PresetValues (*default_values)();                // every parameter's default
  std::span<const std::string_view> factory_texts;  // preset texts, in list order
  VariantIds (*variant_ids)(std::string_view id);

  bool excludes(std::string_view id) const noexcept;
};

// The family's transformer saturation ids ("m12", "z0", "p6", "p12", "p18")
// for "xsat" and for any id longer than four bytes ending in "_xsat".
VariantIds xsat_variant_ids(std::string_view id);

// The default value of every listed parameter by its kind: F32, I32, Bool,
// and an enumeration by its default variant's id (its index as I32 when the
// variants have no ids).
PresetValues default_values_of(const framework::ParamList& list);

// "Init" in category "Init": every default but the excluded ids.
Preset init_preset(const ProductPresetInfo& product);

}  // namespace mrq_common::preset
