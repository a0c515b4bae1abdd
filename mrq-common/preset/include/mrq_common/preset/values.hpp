#pragma once
// What a preset means for the whole plug-in: the values it implies, whether
// the current values still match it, and a preset of the current values.
// Plain values throughout; nothing here touches a parameter or a file.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/state.hpp"
#include "mrq_common/preset/preset.hpp"
#include "mrq_common/preset/product.hpp"

namespace mrq_common::preset {

using framework::SavedState;

// The id filter of presets: the next entry whose id the product does not
// exclude. The first copies it out of a map that stays (advancing `it`
// past it), the second moves it out of a map that is consumed.
std::optional<std::pair<std::string, PresetValue>> next_included_param(const ProductPresetInfo& product,
                                                                        PresetValues::const_iterator& it,
                                                                        PresetValues::const_iterator end);
std::optional<std::pair<std::string, PresetValue>> next_included_default(const ProductPresetInfo& product,
                                                                          PresetValues& values);

// The state with every parameter it holds set to the preset's value, or the
// default where the preset has none; excluded ids keep their values and ids
// the state does not hold are ignored. Kinds are taken as the preset stores them.
SavedState preset_values(const ProductPresetInfo& product, const Preset& preset, const SavedState& state);

// Whether the state no longer matches the preset: floats by a relative
// tolerance of 1e-4 with a floor of 1 on the implied value, bools exactly,
// enumerations by variant index (an I32 index and its String id are equal).
bool preset_is_modified(const ProductPresetInfo& product, const Preset& preset, const SavedState& state);

// A preset of the state's values, the excluded ids left out, with an empty note.
Preset preset_from_current(const ProductPresetInfo& product, std::string_view name, std::string_view category,
                           const SavedState& state);

}  // namespace mrq_common::preset
