/*
 * Builds the preset list: Init, then the built-in presets in the product's order, then the user's
 * files sorted by category and name. User files come from one folder and its direct sub-folders,
 * where the folder decides the category and the file name decides the shown name. Files that can't
 * be read or parsed are left out without an error, while a broken built-in text stops the program.
 */
#include "mrq_common/preset/list.hpp"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "framework/panic.hpp"
#include "file_io.hpp"

namespace mrq_common::preset {
namespace fs = std::filesystem;

namespace {

// An environment variable's value when it names an absolute folder; an empty
// or relative value would make the folder depend on the working directory.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// The first variable holding an absolute path wins, in this order; the system's temporary folder,
// and at last /tmp, serve when none does.
fs::path data_folder() {
  if (auto p = absolute_env("APPDATA")) return *p;
  if (auto p = absolute_env("XDG_DATA_HOME")) return *p;
  if (auto p = absolute_env("HOME")) return *p / ".local" / "share";
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : tmp;
}

}  // namespace

fs::path user_preset_dir(const ProductPresetInfo& product) {
  return data_folder() / "ZEL" / std::string(product.product_name) / "presets";
}

std::vector<PresetEntry> factory_presets(const ProductPresetInfo& product) {
  std::vector<PresetEntry> out;
  // Init has no path, like the built-in entries after it, and delete_preset refuses an entry
  // without one.
  out.push_back({"Init", "Init", init_preset(product), std::nullopt, false});
  for (const std::string_view text : product.factory_texts) {
    auto p = parse_preset(product, text);
    if (!p) framework::panic("továrenský preset musí byť platný: " + p.error());
    out.push_back({p->name, p->category, std::move(*p), std::nullopt, false});
  }
  return out;
}

// Appends the presets found directly in folder to entries and returns its sub-folders, so the
// caller decides whether to descend. The category inside a file is ignored in favour of the
// argument.
std::vector<fs::path> scan_user_presets(const ProductPresetInfo& product, std::vector<PresetEntry>& entries,
                                        const fs::path& folder, const std::string& category) {
  std::vector<fs::path> folders;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that doesn't exist yet simply gives no entries.
  if (ec) return folders;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    std::error_code kind_ec;
    if (it->is_directory(kind_ec)) {
      folders.push_back(path);
      continue;
    }
    // Regular files only: a pipe or a device named *.json could block the read.
    if (path.extension() != ".json" || !it->is_regular_file(kind_ec)) continue;
    const auto text = read_text_file(path, kMaxPresetBytes);
    if (!text || !base::is_valid_utf8(*text)) continue;
    auto preset = parse_preset(product, *text);
    if (!preset) continue;
    // A file renamed by hand is listed under its new name; the name stored inside serves only when
    // the stem isn't valid UTF-8.
    std::string stem = path.stem().string();
    std::string name = base::is_valid_utf8(stem) ? std::move(stem) : preset->name;
    entries.push_back({std::move(name), category, std::move(*preset), path, true});
  }
  return folders;
}

std::vector<PresetEntry> list_presets(const ProductPresetInfo& product, const fs::path& folder) {
  std::vector<PresetEntry> out = factory_presets(product);
  std::vector<PresetEntry> user;
  // Files lying directly in the folder get the category "User", the same one a sub-folder called
  // "User" gives.
  for (const fs::path& sub : scan_user_presets(product, user, folder, "User")) {
    const std::string name = sub.filename().string();
    if (!base::is_valid_utf8(name) || name.starts_with('.')) continue;
    scan_user_presets(product, user, sub, name);  // folders inside a category are not scanned
  }
  // Only the user's entries are sorted, and entries equal apart from case keep the order of the
  // scan.
  std::stable_sort(user.begin(), user.end(), compare_preset_entries);
  std::move(user.begin(), user.end(), std::back_inserter(out));
  return out;
}

std::vector<PresetEntry> list_presets_default_dir(const ProductPresetInfo& product) {
  return list_presets(product, user_preset_dir(product));
}

// Category decides first and name breaks ties, both lower-cased, so "bass"/"Zap" comes before
// "Lead"/"Air".
bool compare_preset_entries(const PresetEntry& a, const PresetEntry& b) {
  return std::tuple(base::to_lower_full(a.category), base::to_lower_full(a.name)) <
         std::tuple(base::to_lower_full(b.category), base::to_lower_full(b.name));
}

}  // namespace mrq_common::preset
