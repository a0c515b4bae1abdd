#pragma once
// The few file operations of presets, with the system's error texts.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mrq_common::preset {

// The whole file, refused when it holds more than max_bytes.
base::Result<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_bytes);

// Creates or truncates the file and writes the text through to the disk; a
// link in place of the file is refused rather than followed.
base::Status write_file_synced(const std::filesystem::path& path, std::string_view text);

// Best effort: makes a rename inside the folder survive a crash.
void sync_folder(const std::filesystem::path& folder) noexcept;

}  // namespace mrq_common::preset
