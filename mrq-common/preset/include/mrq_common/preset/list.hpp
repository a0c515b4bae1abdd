#pragma once
// The preset list: the built-in entries (Init and the factory presets)
// followed by the user preset files of the user preset folder, one level of
// category sub-folders deep, sorted by category and name.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mrq_common/preset/preset.hpp"
#include "mrq_common/preset/product.hpp"

namespace mrq_common::preset {

struct PresetEntry {
  std::string name;      // a user preset's file name without ".json"
  std::string category;  // a user preset's sub-folder, or "User" directly in the folder
  Preset preset;
  std::optional<std::filesystem::path> path;  // none for a built-in entry
  bool user = false;
};

// <data folder>/ZEL/<product name>/presets, the data folder being the first
// absolute one of $APPDATA, $XDG_DATA_HOME and $HOME/.local/share, else the
// system's temporary folder. Listing does not create it.
std::filesystem::path user_preset_dir(const ProductPresetInfo& product);

// Init, then the factory texts in their order. A factory text that does not
// read is a broken invariant and stops the program.
std::vector<PresetEntry> factory_presets(const ProductPresetInfo& product);

// Appends the presets of one folder's regular "*.json" files (a file that
// cannot be read, is not UTF-8, is too large or does not read as a preset of
// the product is left out), and returns the folders found in it. A folder
// that cannot be listed adds nothing.
std::vector<std::filesystem::path> scan_user_presets(const ProductPresetInfo& product,
                                                     std::vector<PresetEntry>& entries,
                                                     const std::filesystem::path& folder,
                                                     const std::string& category);

// The built-in entries, then the user presets of the folder and of its
// sub-folders (not those beginning with ".") sorted by compare_preset_entries.
std::vector<PresetEntry> list_presets(const ProductPresetInfo& product, const std::filesystem::path& folder);
std::vector<PresetEntry> list_presets_default_dir(const ProductPresetInfo& product);

// a before b by (category, name), both lower-cased with the full Unicode
// mapping and compared byte by byte.
bool compare_preset_entries(const PresetEntry& a, const PresetEntry& b);

}  // namespace mrq_common::preset
