/*
 * Keeps the bar's selection, the plug-in's parameters and the persisted selection in step. In each
 * frame sync_selection takes over a record changed from outside, the bar may then call
 * apply_preset, and store_selection writes the outcome back. Both ends compare with last_synced,
 * so the bar's own write is not mistaken for an outside change in the next frame. The selection is
 * an index into entries, so replacing the list has to reset it.
 */
#include "mrq_common/gui_presets/preset_browser.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <type_traits>
#include <variant>

#include "mrq_common/preset/values.hpp"

namespace mrq_common::gui {
namespace {

std::vector<PresetEntry> read_list(const ProductPresetInfo& product) {
  return preset::list_presets(product, preset::user_preset_dir(product));
}

// The normalised value a stored value asks of a parameter, or none when the
// value names nothing the parameter can take.
std::optional<float> target_normalised(const ProductPresetInfo& product, const framework::ParamEntry& entry,
                                       const preset::PresetValue& value) {
  const framework::Param& param = *entry.param;
  // Each stored type takes its own route to the 0 to 1 range; a bool maps straight to an end of
  // it.
  return std::visit(
      [&](const auto& v) -> std::optional<float> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, float>) {
          return param.plain_to_normalized(v);
        } else if constexpr (std::is_same_v<V, std::int32_t>) {
          return param.plain_to_normalized(static_cast<float>(v));
        } else if constexpr (std::is_same_v<V, bool>) {
          return v ? 1.0f : 0.0f;
        } else {
          // A choice is stored by its text id, and its position among the parameter's ids is the
          // plain value: with ids a, b, c the value "b" becomes 1.
          const preset::VariantIds ids = product.variant_ids(entry.id);
          const auto it = std::find(ids.begin(), ids.end(), v);
          // An id the parameter does not know yields no target, and the parameter keeps its value.
          if (it == ids.end()) return std::nullopt;
          return param.plain_to_normalized(static_cast<double>(it - ids.begin()));
        }
      },
      value);
}

}  // namespace

PresetBrowser new_preset_browser(const ProductPresetInfo& product) {
  PresetBrowser browser;
  // Just the address is kept, so the product info must outlive the browser.
  browser.product = &product;
  browser.entries = read_list(product);
  // With an empty list the category stays empty too.
  if (!browser.entries.empty()) browser.category = browser.entries.front().category;
  return browser;
}

void refresh_preset_browser(PresetBrowser& browser, const std::optional<PresetTarget>& target) {
  browser.entries = read_list(*browser.product);
  // The old index could point at a different entry in the new list.
  browser.selection.reset();
  if (!target) return;
  const auto it = std::find_if(browser.entries.begin(), browser.entries.end(), [&](const PresetEntry& e) {
    return e.user && e.category == target->category && e.name == target->name;
  });
  // A target that is not in the new list leaves nothing selected and the category as it was.
  if (it == browser.entries.end()) return;
  browser.selection = static_cast<std::size_t>(it - browser.entries.begin());
  browser.category = it->category;
}

Selected selected_from_entry(const PresetEntry& entry) { return {entry.category, entry.name, entry.user}; }

std::optional<std::size_t> find_selected_entry(const Selected& record, const std::vector<PresetEntry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PresetEntry& e = entries[i];
    // The user flag counts as well, since a user preset may share category and name with a factory
    // one.
    if (e.user == record.user && e.category == record.category && e.name == record.name) return i;
  }
  return std::nullopt;
}

void apply_preset(PresetBrowser& browser, std::size_t index, const framework::ParamList& params, PresetHost& host,
                  Clock::time_point now) {
  assert(index < browser.entries.size() && "preset index outside the list");
  const ProductPresetInfo& product = *browser.product;
  const PresetEntry& entry = browser.entries[index];
  // Worked out once before the first edit, so the edits below cannot influence the remaining
  // targets.
  const framework::SavedState implied = preset::preset_values(product, entry.preset, host.current_state());
  for (const framework::ParamEntry& param : params) {
    if (product.excludes(param.id)) continue;
    const auto value = implied.params.find(param.id);
    // A parameter the preset gives no value for is left alone.
    if (value == implied.params.end()) continue;
    const std::optional<float> target = target_normalised(product, param, value->second);
    // Written so that a NaN target never reaches the host.
    if (!target || !(std::fabs(param.param->normalized() - *target) >= kApplyThreshold)) continue;
    host.begin_edit(param);
    host.set_normalised(param, *target);
    host.end_edit(param);
  }
  browser.selection = index;
  browser.modified = false;
  // Applied at 1000 ms, a preset is not compared with the host's state again until 1250 ms.
  browser.modified_check_after = now + kModifiedHold;
  browser.category = entry.category;
  browser.delete_armed = false;
  browser.status.clear();
}

void sync_selection(PresetBrowser& browser, const SharedSelected& shared, PresetHost& host, Clock::time_point now) {
  const Selected record = shared.read();
  // In the first frame last_synced is empty, so the persisted record is always taken over.
  if (!browser.last_synced || *browser.last_synced != record) {
    browser.selection.reset();
    // An empty name is the record for "nothing selected".
    if (!record.name.empty() && !browser.entries.empty()) {
      browser.selection = find_selected_entry(record, browser.entries);
      if (browser.selection) browser.category = browser.entries[*browser.selection].category;
    }
    // Remembered even when no entry matched, so an unchanged record is not searched for again.
    browser.last_synced = record;
  }
  // While the hold lasts, the mark keeps the value apply_preset gave it.
  if (browser.modified_check_after && now < *browser.modified_check_after) return;
  browser.modified_check_after.reset();
  const PresetEntry* entry = browser.selected_entry();
  // Evaluated anew in each frame outside the hold, so turning a parameter back to the preset's
  // value clears the mark.
  browser.modified = entry && preset::preset_is_modified(*browser.product, entry->preset, host.current_state());
}

void store_selection(PresetBrowser& browser, SharedSelected& shared) {
  const PresetEntry* entry = browser.selected_entry();
  Selected wanted = entry ? selected_from_entry(*entry) : Selected{};
  // Spares the shared record a write in frames where the selection did not change.
  if (browser.last_synced && *browser.last_synced == wanted) return;
  shared.write(wanted);
  browser.last_synced = std::move(wanted);
}

}  // namespace mrq_common::gui
