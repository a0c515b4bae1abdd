// Preset file text: any bytes give a preset of the product or a message; a
// preset that reads writes a text that reads back as the same preset, and
// gives the plug-in values that match it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/state.hpp"
#include "fuzz_check.hpp"
#include "mrq/params.hpp"
#include "mrq/presets.hpp"
#include "mrq/product.hpp"
#include "mrq_common/preset/preset.hpp"
#include "mrq_common/preset/values.hpp"

namespace preset = mrq_common::preset;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const preset::ProductPresetInfo& product = mrq::preset_info();
  const auto parsed = preset::parse_preset(product, text);
  if (!parsed) {
    ZEL_FUZZ_CHECK(!parsed.error().empty(), "a refusal says why");
    return 0;
  }
  ZEL_FUZZ_CHECK(parsed->plugin == mrq::product::kPluginId, "a preset of another product is refused");
  ZEL_FUZZ_CHECK(parsed->format_version <= preset::kPresetFormatVersion, "a newer format is refused");

  const std::string written = preset::write_preset(*parsed);
  const auto reread = preset::parse_preset(product, written);
  ZEL_FUZZ_CHECK(reread.has_value(), "a written preset reads");
  ZEL_FUZZ_CHECK(*reread == *parsed, "a written preset reads back as the same preset");
  ZEL_FUZZ_CHECK(preset::write_preset(*reread) == written, "writing is stable");

  // What applying it would give the plug-in's parameters.
  static const auto params = mrq::default_params();
  static const framework::ParamList list = params->list_params();
  static const framework::SavedState current = framework::capture_state(list, *params, mrq::product::kVersion);
  const framework::SavedState applied = preset::preset_values(product, *parsed, current);
  ZEL_FUZZ_CHECK(applied.params.size() == current.params.size(), "applying keeps the parameter set");
  ZEL_FUZZ_CHECK(!preset::preset_is_modified(product, *parsed, applied), "the applied values match their preset");
  (void)preset::preset_is_modified(product, *parsed, current);
  const auto target = mrq::default_params();
  (void)framework::apply_state(applied, target->list_params(), *target);
  return 0;
}
