/*
 * Relates presets to the plug-in's saved state. Applying a preset lays the product's defaults and
 * then the preset's values over a copy of the state; the test for changes builds that same copy
 * and compares it with the state. Making a preset goes the other way and copies the state's
 * values. Excluded ids are skipped in each direction.
 */
#include "mrq_common/preset/values.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mrq_common::preset {
namespace {

// Where `value` picks a variant: an I32 by its number, a String by its place
// in the parameter's id list.
std::optional<std::int64_t> variant_index(const ProductPresetInfo& product, std::string_view id,
                                          const PresetValue& value) {
  // The number is returned as it is, with no check against the length of the id list.
  if (const auto* i = std::get_if<std::int32_t>(&value)) return *i;
  if (const auto* s = std::get_if<std::string>(&value)) {
    const VariantIds ids = product.variant_ids(id);
    const auto it = std::find(ids.begin(), ids.end(), *s);
    if (it != ids.end()) return it - ids.begin();
  }
  return std::nullopt;
}

// Two floats or two bools are settled by their own rule; other pairs must be equal or name the
// same variant. With the ids m12, z0, p6, the integer 2 equals "p6". A float against an integer
// counts as different.
bool value_differs(const ProductPresetInfo& product, std::string_view id, const PresetValue& implied,
                   const PresetValue& current) {
  const auto* vf = std::get_if<float>(&implied);
  const auto* cf = std::get_if<float>(&current);
  // The tolerance grows with the implied value: 0.02 at 200, but 0.0001 at 0.5, where the floor of
  // 1 applies.
  if (vf && cf) return std::fabs(*vf - *cf) > std::max(std::fabs(*vf), 1.0f) * 1e-4f;
  const auto* vb = std::get_if<bool>(&implied);
  const auto* cb = std::get_if<bool>(&current);
  if (vb && cb) return *vb != *cb;
  if (implied == current) return false;
  const auto vi = variant_index(product, id, implied);
  const auto ci = variant_index(product, id, current);
  return !(vi && ci && *vi == *ci);
}

// Overwrites the state's values of the ids it holds and the product does not exclude.
void overlay(const ProductPresetInfo& product, const PresetValues& values, SavedState& state) {
  for (const auto& [id, v] : values) {
    if (product.excludes(id)) continue;
    // Looks up without inserting, so a preset can't add parameters to the state.
    if (const auto it = state.params.find(id); it != state.params.end()) it->second = v;
  }
}

}  // namespace

std::optional<std::pair<std::string, PresetValue>> next_included_param(const ProductPresetInfo& product,
                                                                        PresetValues::const_iterator& it,
                                                                        PresetValues::const_iterator end) {
  for (; it != end; ++it) {
    // The iterator moves on before the return, so the next call starts behind this entry.
    if (!product.excludes(it->first)) return *it++;
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, PresetValue>> next_included_default(const ProductPresetInfo& product,
                                                                          PresetValues& values) {
  while (!values.empty()) {
    // Taken out as a node because a key still inside the map is const and couldn't be moved.
    // Excluded entries are dropped on the way.
    auto node = values.extract(values.begin());
    if (!product.excludes(node.key())) return std::pair{std::move(node.key()), std::move(node.mapped())};
  }
  return std::nullopt;
}

SavedState preset_values(const ProductPresetInfo& product, const Preset& preset, const SavedState& state) {
  SavedState out = state;
  // Defaults first, so that the preset's own values win and the ids it lacks fall back to their
  // defaults.
  overlay(product, init_preset(product).params, out);
  overlay(product, preset.params, out);
  return out;
}

bool preset_is_modified(const ProductPresetInfo& product, const Preset& preset, const SavedState& state) {
  // Excluded ids are copied from the state unchanged, so editing one doesn't mark the preset as
  // modified.
  const SavedState implied = preset_values(product, preset, state);
  for (const auto& [id, v] : implied.params) {
    const auto it = state.params.find(id);
    if (it != state.params.end() && value_differs(product, id, v, it->second)) return true;
  }
  return false;
}

Preset preset_from_current(const ProductPresetInfo& product, std::string_view name, std::string_view category,
                           const SavedState& state) {
  Preset p{
      .format = std::string(kPresetFormat),
      .format_version = kPresetFormatVersion,
      .plugin = std::string(product.plugin_id),
      .name = std::string(name),
      .category = std::string(category),
      .note = "",
      .params = {},
  };
  // Kept outside the loop, since each call resumes where the last one stopped.
  auto it = state.params.cbegin();
  while (auto entry = next_included_param(product, it, state.params.cend())) p.params.insert(std::move(*entry));
  return p;
}

}  // namespace mrq_common::preset
