/*
 * Draws the preset bar and carries out a click as soon as its widget reports it, so widgets
 * further along the row already see the changed browser. preset_bar picks the row by
 * save_dialog_open, which "Save as…" sets and "Cancel" or a successful "OK" clears; the other row
 * appears on the next call. The two combo lists of the normal row report what was picked instead
 * of acting on it, so the entries are not changed while being walked.
 */
#include "mrq_common/gui_presets/preset_bar.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "mrq_common/gui_presets/preset_actions.hpp"

namespace mrq_common::gui {
namespace {

// Fixed widths keep the buttons from shifting when a category or preset name gets longer.
constexpr float kCategoryBoxWidth = 90.0f;
constexpr float kPresetBoxWidth = 230.0f;
constexpr float kSeparatorSpacing = 6.0f;
constexpr float kSaveNameWidth = 200.0f;
constexpr float kSaveCategoryWidth = 110.0f;
constexpr float kPickerWidth = 24.0f;

constexpr const char* kNothingSelected = "\u2014";  // —
constexpr const char* kUserMark = "  \u00B7";       // two spaces and ·
constexpr const char* kModifiedMark = " *";

void status_label(const std::string& status, ImU32 colour) {
  // Returns before SameLine, so an empty status leaves the layout untouched.
  if (status.empty()) return;
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  // Drawn unformatted, so a percent sign in an error text is shown as it is.
  ImGui::TextUnformatted(status.c_str(), status.c_str() + status.size());
  ImGui::PopStyleColor();
}

bool button(const char* label, bool enabled = true) {
  // Called for enabled buttons too, with false, so that it stays paired with EndDisabled.
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label);
  ImGui::EndDisabled();
  return clicked && enabled;
}

std::string preset_face(const PresetBrowser& browser) {
  const PresetEntry* entry = browser.selected_entry();
  if (!entry) return kNothingSelected;
  return browser.modified ? entry->name + kModifiedMark : entry->name;
}

void normal_row(PresetBrowser& browser, PresetHost& host, ImU32 status_colour, const framework::ParamList& params,
                Clock::time_point now) {
  ImGui::SetNextItemWidth(kCategoryBoxWidth);
  // The text after ## serves as the id and is not shown, so the box stays the same widget whatever
  // category it displays.
  if (ImGui::BeginCombo("##preset-category", browser.category.c_str())) {
    const std::optional<std::string> picked = category_rows(browser.entries, browser.category);
    ImGui::EndCombo();
    // Acts after EndCombo, once the popup's rows are finished.
    if (picked) pick_category(browser, *picked, params, host, now);
  }

  ImGui::SameLine();
  ImGui::SetNextItemWidth(kPresetBoxWidth);
  if (ImGui::BeginCombo("##preset-name", preset_face(browser).c_str())) {
    const std::optional<std::size_t> picked = preset_list(browser.entries, browser.category, browser.selection);
    ImGui::EndCombo();
    // The index counts over the whole list, so it can be passed on unchanged.
    if (picked) apply_preset(browser, *picked, params, host, now);
  }

  ImGui::SameLine();
  if (button("\u25C0")) step_preset(browser, -1, params, host, now);
  ImGui::SameLine();
  if (button("\u25B6")) step_preset(browser, +1, params, host, now);

  // An offset of 0 continues right after the previous item, with the given gap in place of the
  // style's.
  ImGui::SameLine(0.0f, kSeparatorSpacing);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine(0.0f, kSeparatorSpacing);

  // Read after the boxes and arrows, so Save and Delete already follow a selection made in this
  // frame.
  const bool user = selection_is_user_preset(browser);
  if (button("Save", user)) save_selected_preset(browser, host);
  ImGui::SameLine();
  if (button("Save as\u2026")) open_save_as(browser);
  ImGui::SameLine();
  // One id for both faces, so the armed button is the same widget.
  if (button(browser.delete_armed ? "Really delete?###preset-delete" : "Delete###preset-delete", user)) {
    press_delete(browser);
  }
  // Drawn last, so the result of a click shows in the same frame.
  status_label(browser.status, status_colour);
}

}  // namespace

std::optional<std::string> category_rows(const std::vector<PresetEntry>& entries, const std::string& category) {
  std::optional<std::string> picked;
  int row = 0;
  for (const std::string& c : category_list(entries)) {
    ImGui::PushID(row++);  // folder names are outside input: never let them clash as ids
    // Selectable returns true just in the frame of the click, so picked stays empty otherwise.
    if (ImGui::Selectable(c.c_str(), c == category)) picked = c;
    ImGui::PopID();
  }
  return picked;
}

std::optional<std::size_t> preset_list(const std::vector<PresetEntry>& entries, const std::string& category,
                                       std::optional<std::size_t> selection) {
  std::optional<std::size_t> picked;
  // Walks the whole list and skips other categories, so i is an index into entries and not a row
  // number. With categories Init, Bass, Bass and "Bass" shown, a click on the second row returns
  // 2.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PresetEntry& e = entries[i];
    if (e.category != category) continue;
    const std::string text = e.user ? e.name + kUserMark : e.name;
    // Two entries may share a name; the index tells their rows apart.
    ImGui::PushID(static_cast<int>(i));
    // An empty selection compares unequal to any index, so no row is highlighted.
    if (ImGui::Selectable(text.c_str(), selection == i)) picked = i;
    // The note goes through "%s" because it may itself contain percent signs.
    if (ImGui::IsItemHovered() && !e.preset.note.empty()) ImGui::SetTooltip("%s", e.preset.note.c_str());
    ImGui::PopID();
  }
  return picked;
}

void category_picker(const std::vector<PresetEntry>& entries, std::string& save_category) {
  int row = 0;
  for (const std::string& c : category_list(entries)) {
    if (c == kInitCategory) continue;
    ImGui::PushID(row++);
    // No row is highlighted: the field holds free text that need not match a category.
    if (ImGui::Selectable(c.c_str(), false)) save_category = c;
    ImGui::PopID();
  }
}

void save_as_row(PresetBrowser& browser, PresetHost& host, ImU32 status_colour) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Name");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kSaveNameWidth);
  // This overload resizes the string as the user types, so the name has no fixed length limit
  // here.
  ImGui::InputText("##preset-save-name", &browser.save_name);

  ImGui::SameLine();
  ImGui::TextUnformatted("Category");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kSaveCategoryWidth);
  ImGui::InputText("##preset-save-category", &browser.save_category);

  ImGui::SameLine();
  ImGui::SetNextItemWidth(kPickerWidth);
  // Without the arrow button the narrow box shows just its ▾.
  if (ImGui::BeginCombo("##preset-save-picker", "\u25BE", ImGuiComboFlags_NoArrowButton)) {
    category_picker(browser.entries, browser.save_category);
    ImGui::EndCombo();
  }

  ImGui::SameLine();
  // The fields above have already stored this frame's typing, so the save uses the latest text.
  if (button("OK")) confirm_save_as(browser, host);
  ImGui::SameLine();
  if (button("Cancel")) cancel_save_as(browser);
  status_label(browser.status, status_colour);
}

void preset_bar(PresetBrowser& browser, PresetHost& host, ImU32 status_colour, const framework::ParamList& params,
                Clock::time_point now) {
  // Read once per call, so one frame draws one row even if a click changes the flag.
  if (browser.save_dialog_open) {
    save_as_row(browser, host, status_colour);
  } else {
    normal_row(browser, host, status_colour, params, now);
  }
}

}  // namespace mrq_common::gui
