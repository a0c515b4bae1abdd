#pragma once
// The kit's fonts by their names in the toolkit (set by the shell's
// install_fonts).
#include <string_view>

#include <imgui.h>

namespace gui {

// The font whose configuration name is `family` (alone or followed by ", …"), or null.
ImFont* find_font(std::string_view family);
// The default proportional font: "roundo" once the kit's fonts are installed.
ImFont* proportional_font();

}  // namespace gui
