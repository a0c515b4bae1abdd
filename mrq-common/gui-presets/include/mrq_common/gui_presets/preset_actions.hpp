#pragma once
// What the preset bar's controls do, apart from drawing them: each function
// is one click (or one pick) carried out on the browser and the preset files.
#include <string>
#include <string_view>
#include <vector>

#include "mrq_common/gui_presets/preset_browser.hpp"

namespace mrq_common::gui {

inline constexpr const char* kStatusSaved = "saved";
inline constexpr const char* kStatusDeleted = "deleted";

// The categories the entries offer, each once under ASCII case-insensitive
// comparison in the form met first, then "User" unless it is already there.
std::vector<std::string> category_list(const std::vector<PresetEntry>& entries);

// Applies the first entry of exactly that category; with none, shows the
// category with nothing selected and changes no parameter.
void pick_category(PresetBrowser& browser, std::string_view category, const framework::ParamList& params,
                   PresetHost& host, Clock::time_point now);

// Applies the entry before (step -1) or after (+1) the selected one over the
// whole list, wrapping; entry 0 with nothing selected. Nothing for an empty list.
void step_preset(PresetBrowser& browser, int step, const framework::ParamList& params, PresetHost& host,
                 Clock::time_point now);

// "Save" and "Delete" act only on a selected user preset.
bool selection_is_user_preset(const PresetBrowser& browser);

// "Save": writes the current values over the selected user preset.
void save_selected_preset(PresetBrowser& browser, PresetHost& host);

// "Save as…": opens the Save-as row with the selected name and its category
// ("User" in place of "Init").
void open_save_as(PresetBrowser& browser);

// The Delete button: the first click arms it, the second deletes the
// selected user preset and re-lists with nothing selected.
void press_delete(PresetBrowser& browser);

// The Save-as row's "OK": saves under the typed category and name, selects
// the file written and closes the row; on failure the row stays open with
// the error as the status.
void confirm_save_as(PresetBrowser& browser, PresetHost& host);
// "Cancel": closes the row and clears the status.
void cancel_save_as(PresetBrowser& browser);

}  // namespace mrq_common::gui
