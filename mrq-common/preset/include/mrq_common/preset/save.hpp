#pragma once
// Saving the current values as a user preset file and deleting user preset
// files. A file gets its final name only by a rename of a complete, synced
// temporary file, so a reader or a crash never sees half a preset.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "mrq_common/preset/list.hpp"
#include "mrq_common/preset/values.hpp"

namespace mrq_common::preset {

// One safe file or folder name from a typed name, possibly empty: trimmed of
// white space, cut to 64 characters, control characters, malformed bytes and
// < > : " / \ | ? * replaced by "_", trimmed of white space and dots, and a
// device name (con, prn, aux, nul, com1..4, lpt1..3) prefixed with "_". The
// result holds no path separator and is never "." or "..".
std::string sanitize_file_name(std::string_view name);

// Writes folder/<category>/<name>.json (category "User" when it sanitises to
// nothing) and returns its path: "preset potrebuje meno" for a name that
// sanitises to nothing, "priečinok presetov: …" and "zápis: …" with the
// system's text when the folder or the file cannot be made.
base::Result<std::filesystem::path> save_preset(const ProductPresetInfo& product, const std::filesystem::path& folder,
                                                std::string_view category, std::string_view name,
                                                const SavedState& state);
base::Result<std::filesystem::path> save_user_preset(const ProductPresetInfo& product, std::string_view category,
                                                     std::string_view name, const SavedState& state);

// Removes a user preset's file, then its folder when that is left empty.
// "továrenský preset sa zmazať nedá" for a built-in entry; a path that is not
// a "*.json" file directly in `folder` or in one of its category sub-folders
// is refused, so no entry can delete anything else.
base::Status delete_preset(const PresetEntry& entry, const std::filesystem::path& folder);
// The same in the product's user preset folder.
base::Status delete_user_preset(const ProductPresetInfo& product, const PresetEntry& entry);

}  // namespace mrq_common::preset
