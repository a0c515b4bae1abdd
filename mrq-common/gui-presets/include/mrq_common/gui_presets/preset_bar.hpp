#pragma once
// The preset bar across the top of the editor: category box, preset box,
// previous / next, Save, Save as…, Delete and the status text; while the
// Save-as row is open it takes the bar's place. Dear ImGui, GUI thread only.
//
// The texts use U+25C0 ◀, U+25B6 ▶, U+2026 …, U+2014 —, U+00B7 · and
// U+25BE ▾: the font installed by the editor must hold those glyphs.
#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "mrq_common/gui_presets/preset_browser.hpp"

namespace mrq_common::gui {

inline constexpr ImU32 kPresetStatusColour = IM_COL32(255, 176, 64, 255);

// Draws one row at the cursor of the current window and carries out what was
// clicked in this frame, in the order of the widgets. File work happens here,
// synchronously.
void preset_bar(PresetBrowser& browser, PresetHost& host, ImU32 status_colour, const framework::ParamList& params,
                Clock::time_point now);

// The rows of the open preset box: the entries of exactly `category` (a user
// entry marked "  ·"), the selected one highlighted, the note as hover text.
// Returns the index of the clicked entry.
std::optional<std::size_t> preset_list(const std::vector<PresetEntry>& entries, const std::string& category,
                                       std::optional<std::size_t> selection);

// The rows of the open category box; returns the clicked category.
std::optional<std::string> category_rows(const std::vector<PresetEntry>& entries, const std::string& category);

// The rows of the Save-as row's picker: every category but "Init"; a click
// replaces `save_category`.
void category_picker(const std::vector<PresetEntry>& entries, std::string& save_category);

// Name and category fields, the picker, "OK", "Cancel" and the status.
void save_as_row(PresetBrowser& browser, PresetHost& host, ImU32 status_colour);

}  // namespace mrq_common::gui
