#pragma once
// The editor's preset state: the preset list read from disk, the selection,
// the category the bar shows, the Save-as fields, the status text, the
// delete confirmation and the modified mark. Editor GUI thread only.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "framework/param_list.hpp"
#include "mrq_common/gui_presets/preset_host.hpp"
#include "mrq_common/preset/list.hpp"
#include "mrq_common/preset/product.hpp"
#include "mrq_common/preset/selected.hpp"

namespace mrq_common::gui {

using preset::PresetEntry;
using preset::ProductPresetInfo;
using preset::Selected;
using preset::SharedSelected;
using Clock = std::chrono::steady_clock;

// After applying a preset the modified mark stays off this long, so the
// host's echo of the edits cannot flash it on.
inline constexpr Clock::duration kModifiedHold = std::chrono::milliseconds(250);
// A parameter whose normalised value would move less than this is left alone.
inline constexpr float kApplyThreshold = 1e-7f;

inline constexpr const char* kUserCategory = "User";
inline constexpr const char* kInitCategory = "Init";

struct PresetBrowser {
  std::optional<std::size_t> selection;  // index into entries
  std::vector<PresetEntry> entries;      // factory presets, then sorted user presets
  std::string category;                  // the category box; the preset box lists exactly it
  std::string save_name;                 // Save-as row fields
  std::string save_category;
  std::string status;                         // shown at the end of the bar; "" shows nothing
  std::optional<Selected> last_synced;        // the persisted selection as last read or written
  std::optional<Clock::time_point> modified_check_after;
  const ProductPresetInfo* product = nullptr;  // static, never null after new_preset_browser
  bool save_dialog_open = false;
  bool delete_armed = false;
  bool modified = false;

  const PresetEntry* selected_entry() const { return selection ? &entries[*selection] : nullptr; }
};

// The category and name a re-listed browser selects, among user entries.
struct PresetTarget {
  std::string category;
  std::string name;
};

// Lists the product's user preset folder; category "Init", nothing selected.
PresetBrowser new_preset_browser(const ProductPresetInfo& product);

// Re-reads the list. With a target, the first user entry of that category
// and name becomes the selection (and its category the shown one);
// otherwise nothing is selected and the category stays.
void refresh_preset_browser(PresetBrowser& browser, const std::optional<PresetTarget>& target);

Selected selected_from_entry(const PresetEntry& entry);
// The first entry whose user flag, category and name equal the record's.
std::optional<std::size_t> find_selected_entry(const Selected& record, const std::vector<PresetEntry>& entries);

// Sends the parameters the entry's preset implies to the host: in list order,
// one begin / set / end for each parameter whose normalised value moves by at
// least kApplyThreshold; excluded ids are never touched. Then selects the
// entry, shows its category, clears the status and the delete confirmation
// and holds the modified mark off for kModifiedHold.
void apply_preset(PresetBrowser& browser, std::size_t index, const framework::ParamList& params, PresetHost& host,
                  Clock::time_point now);

// Once per frame before the bar: follows a persisted selection changed from
// outside (a state the host loaded), then refreshes the modified mark.
void sync_selection(PresetBrowser& browser, const SharedSelected& shared, PresetHost& host, Clock::time_point now);
// Once per frame after the bar: writes the bar's selection when it changed.
void store_selection(PresetBrowser& browser, SharedSelected& shared);

}  // namespace mrq_common::gui
