#pragma once
// A small product of the family for the preset tests: two bands, a switch,
// an integer choice, two enumerations and an excluded power switch.
#include <array>
#include <string_view>

#include "mrq_common/preset/product.hpp"

namespace mrq_common::preset::testing {

inline VariantIds test_variant_ids(std::string_view id) {
  static constexpr std::array<std::string_view, 2> kMode = {"link", "stereo"};
  if (id == "mode") return kMode;
  return xsat_variant_ids(id);
}

inline PresetValues test_defaults() {
  return {
      {"l_band_1", 0.0f}, {"l_band_2", 0.0f},      {"l_eq_on", true}, {"mode", std::string("stereo")},
      {"os", 1},          {"power", true},         {"xsat", std::string("p6")},
  };
}

inline constexpr std::array<std::string_view, 1> kTestExcluded = {"power"};
inline constexpr std::array<std::string_view, 1> kTestFactory = {
    R"({"format": "zel-preset", "format_version": 1, "plugin": "com.zel-plugin.test",
        "name": "Lift", "category": "Mastering", "note": "", "params": {"l_band_2": {"f32": 3.0}}})",
};

inline const ProductPresetInfo& test_product() {
  static const ProductPresetInfo info{
      .plugin_id = "com.zel-plugin.test",
      .product_name = "TEST-1",
      .excluded_ids = kTestExcluded,
      .default_values = test_defaults,
      .factory_texts = kTestFactory,
      .variant_ids = test_variant_ids,
  };
  return info;
}

}  // namespace mrq_common::preset::testing
