/*
 * Turns a click on the preset bar into changes of the browser, with parameter edits or file work
 * where the click needs them. Picking and stepping end in apply_preset, which sends the edits and
 * moves the selection. Both ways of saving go through save_and_select. After a successful save or
 * an attempted delete the list is read from disk again, so entries and indices taken before are no
 * longer valid. The first Delete click leaves delete_armed set for the second to find.
 */
#include "mrq_common/gui_presets/preset_actions.hpp"

#include <algorithm>
#include <filesystem>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "mrq_common/preset/save.hpp"

namespace mrq_common::gui {
namespace {

// POSIX file names are plain bytes; one that is not valid UTF-8 becomes an empty text here.
std::string utf8_or_empty(const std::filesystem::path& part) {
  std::string text = part.string();
  return base::is_valid_utf8(text) ? text : std::string();
}

// Saves the current values and selects the file actually written: its folder
// is the category and its file name the name the list gives it, whatever the
// typed texts turned into on their way to the file.
bool save_and_select(PresetBrowser& browser, PresetHost& host, std::string_view category, std::string_view name) {
  auto written = preset::save_user_preset(*browser.product, category, name, host.current_state());
  if (!written) {
    // A failed save leaves the list and the selection as they were and reports through the status.
    browser.status = written.error();
    return false;
  }
  // A file written as Bass/Deep.v2.ext is looked up as category "Bass" and name "Deep.v2", since
  // stem drops just the last extension.
  refresh_preset_browser(browser, PresetTarget{utf8_or_empty(written->parent_path().filename()),
                                               utf8_or_empty(written->stem())});
  browser.status = kStatusSaved;
  return true;
}

}  // namespace

std::vector<std::string> category_list(const std::vector<PresetEntry>& entries) {
  std::vector<std::string> out;
  for (const PresetEntry& e : entries) {
    const bool known = std::any_of(out.begin(), out.end(), [&](const std::string& c) { return base::ascii_iequal(c, e.category); });
    if (!known) out.push_back(e.category);
  }
  if (std::find(out.begin(), out.end(), kUserCategory) == out.end()) out.emplace_back(kUserCategory);
  return out;
}

void pick_category(PresetBrowser& browser, std::string_view category, const framework::ParamList& params,
                   PresetHost& host, Clock::time_point now) {
  const auto it = std::find_if(browser.entries.begin(), browser.entries.end(),
                               [&](const PresetEntry& e) { return e.category == category; });
  if (it != browser.entries.end()) {
    apply_preset(browser, static_cast<std::size_t>(it - browser.entries.begin()), params, host, now);
    return;
  }
  // No preset is applied on this path, so the parameters keep their values.
  browser.category = category;
  browser.selection.reset();
}

void step_preset(PresetBrowser& browser, int step, const framework::ParamList& params, PresetHost& host,
                 Clock::time_point now) {
  const std::size_t n = browser.entries.size();
  // An empty list would make the remainder below divide by zero.
  if (n == 0) return;
  std::size_t next = 0;
  // Adding n first keeps the unsigned index from wrapping below zero: with 5 entries, stepping
  // back from 0 gives (0 + 5 - 1) % 5 = 4, and stepping on from 4 gives 0.
  if (browser.selection) next = step < 0 ? (*browser.selection + n - 1) % n : (*browser.selection + 1) % n;
  apply_preset(browser, next, params, host, now);
}

bool selection_is_user_preset(const PresetBrowser& browser) {
  const PresetEntry* entry = browser.selected_entry();
  return entry && entry->user;
}

void save_selected_preset(PresetBrowser& browser, PresetHost& host) {
  if (!selection_is_user_preset(browser)) return;
  // A copy, because the save replaces the entries while the category and name are still passed as
  // views.
  const PresetEntry entry = *browser.selected_entry();
  save_and_select(browser, host, entry.category, entry.name);
}

void open_save_as(PresetBrowser& browser) {
  browser.save_dialog_open = true;
  browser.delete_armed = false;
  browser.status.clear();
  const PresetEntry* entry = browser.selected_entry();
  browser.save_name = entry ? entry->name : std::string();
  // "Init" is not offered as a place to save, so the field starts with "User" instead.
  browser.save_category = browser.category == kInitCategory ? std::string(kUserCategory) : browser.category;
}

void press_delete(PresetBrowser& browser) {
  if (!selection_is_user_preset(browser)) return;
  if (!browser.delete_armed) {
    browser.delete_armed = true;
    return;
  }
  // Must come before the re-list, which destroys the entry it refers to.
  const base::Status deleted = preset::delete_user_preset(*browser.product, *browser.selected_entry());
  // Done even when the delete failed, so the bar shows what is on disk.
  refresh_preset_browser(browser, std::nullopt);
  browser.delete_armed = false;
  browser.status = deleted ? std::string(kStatusDeleted) : deleted.error();
}

void confirm_save_as(PresetBrowser& browser, PresetHost& host) {
  // Copies: a re-list may not alias the texts it is saving.
  const std::string category = browser.save_category;
  const std::string name = browser.save_name;
  // On failure the typed texts stay in the browser, ready to be corrected.
  if (save_and_select(browser, host, category, name)) browser.save_dialog_open = false;
}

void cancel_save_as(PresetBrowser& browser) {
  browser.save_dialog_open = false;
  browser.status.clear();
}

}  // namespace mrq_common::gui
