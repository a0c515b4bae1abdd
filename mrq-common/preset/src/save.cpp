/*
 * Saves the current values as a user preset and deletes user presets. Saving cleans both names,
 * creates the category folder, writes a temporary file beside the target, renames it over the
 * target and syncs the folder, in that order. Deleting first compares the entry's path with the
 * preset folder by its text, then removes the file.
 */
#include "mrq_common/preset/save.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "base/utf8.hpp"
#include "file_io.hpp"

namespace mrq_common::preset {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameChars = 64;

bool is_trimmed_away(char32_t c, bool dots) { return base::is_white_space(c) || (dots && c == U'.'); }

// Drops matching characters from both ends and leaves inner ones alone. When nothing is kept,
// first is the end and last the beginning, so first < last fails and the result is empty.
void trim(std::vector<char32_t>& cps, bool dots) {
  const auto keep = [&](char32_t c) { return !is_trimmed_away(c, dots); };
  const auto first = std::find_if(cps.begin(), cps.end(), keep);
  const auto last = std::find_if(cps.rbegin(), cps.rend(), keep).base();
  cps = first < last ? std::vector<char32_t>(first, last) : std::vector<char32_t>{};
}

bool is_unsafe(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == base::kInvalidCodePoint ||
         std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos;
}

// Compares the whole name, with ASCII letters lower-cased, so "CON" matches but "Concert" doesn't.
bool is_device_name(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kDevices = {"con",  "prn",  "aux",  "nul",  "com1", "com2",
                                                                "com3", "com4", "lpt1", "lpt2", "lpt3"};
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::find(kDevices.begin(), kDevices.end(), lower) != kDevices.end();
}

std::string system_text(const std::error_code& ec) { return ec.message(); }

// The path's place below the folder: one or two plain names, the last a
// "*.json" file; nothing that climbs out or names a hidden category.
bool lies_in_preset_folder(const fs::path& path, const fs::path& folder) {
  // Worked out on the text of the paths alone. With the folder /p, /p/Bass/Lead.json gives "Bass"
  // and "Lead.json" and passes, while /p/../x.json normalises to /x.json, gives ".." first and is
  // refused.
  const fs::path rel = path.lexically_normal().lexically_relative(folder.lexically_normal());
  std::vector<fs::path> parts(rel.begin(), rel.end());
  if (parts.empty() || parts.size() > 2) return false;
  for (const fs::path& part : parts) {
    const std::string s = part.string();
    if (s.empty() || s == "." || s == "..") return false;
  }
  if (parts.size() == 2 && parts[0].string().starts_with('.')) return false;
  return parts.back().extension() == ".json";
}

}  // namespace

// The order matters: white space goes first so it doesn't use up the 64 places, and the second
// trim comes last because the cut may leave a space or dot at the end. " a/b. " becomes "a/b.",
// then "a_b.", then "a_b".
std::string sanitize_file_name(std::string_view name) {
  std::vector<char32_t> cps;
  for (std::size_t pos = 0; pos < name.size();) cps.push_back(base::decode_utf8(name, pos));
  trim(cps, false);
  if (cps.size() > kMaxNameChars) cps.resize(kMaxNameChars);
  for (char32_t& c : cps) {
    if (is_unsafe(c)) c = U'_';
  }
  trim(cps, true);
  std::string out;
  for (char32_t c : cps) base::append_utf8(out, c);
  // Tested after the trimming, which can produce a device name: "con." ends as "con" and becomes
  // "_con".
  if (is_device_name(out)) out.insert(0, "_");
  return out;
}

base::Result<fs::path> save_preset(const ProductPresetInfo& product, const fs::path& folder,
                                   std::string_view category, std::string_view name, const SavedState& state) {
  const std::string file_name = sanitize_file_name(name);
  if (file_name.empty()) return base::fail("preset potrebuje meno");
  std::string folder_name = sanitize_file_name(category);
  if (folder_name.empty()) folder_name = "User";

  const fs::path target = folder / folder_name;
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return base::fail("priečinok presetov: " + system_text(ec));

  // The cleaned names go into the file too, so they agree with its path.
  const std::string text = write_preset(preset_from_current(product, file_name, folder_name, state));
  // In the same folder, so the rename stays within one file system. The ".tmp" ending keeps
  // scan_user_presets from listing a leftover.
  const fs::path temp = target / ("." + file_name + ".json.tmp");
  const fs::path final_path = target / (file_name + ".json");
  if (auto written = write_file_synced(temp, text); !written) return base::fail("zápis: " + written.error());
  // Replaces an existing preset of the same name.
  fs::rename(temp, final_path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return base::fail("zápis: " + system_text(ec));
  }
  // Only after the rename, as it is the new folder entry that must reach the disk.
  sync_folder(target);
  return final_path;
}

base::Result<fs::path> save_user_preset(const ProductPresetInfo& product, std::string_view category,
                                        std::string_view name, const SavedState& state) {
  return save_preset(product, user_preset_dir(product), category, name, state);
}

base::Status delete_preset(const PresetEntry& entry, const fs::path& folder) {
  if (!entry.path) return base::fail("továrenský preset sa zmazať nedá");
  if (!lies_in_preset_folder(*entry.path, folder)) return base::fail("preset neleží v priečinku presetov");
  std::error_code ec;
  // remove returns false with no error code when the file was already gone, hence the fixed text.
  if (!fs::remove(*entry.path, ec)) return base::fail(ec ? system_text(ec) : "No such file or directory");
  // Only when empty: never recursive, and a failure leaves the deletion done.
  std::error_code ignored;
  // For a preset directly in the preset folder this is that folder itself; the next save creates
  // it again.
  fs::remove(entry.path->parent_path(), ignored);
  return {};
}

base::Status delete_user_preset(const ProductPresetInfo& product, const PresetEntry& entry) {
  return delete_preset(entry, user_preset_dir(product));
}

}  // namespace mrq_common::preset
