/*
 * Searches the current context's font atlas on each call and caches nothing, so results follow a
 * reinstall of the fonts.
 */
#include "gui/fonts.hpp"

#include <cstring>

namespace gui {

ImFont* find_font(std::string_view family) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  for (ImFont* font : atlas->Fonts) {
    if (font->ConfigData == nullptr || font->ConfigDataCount < 1) continue;
    const std::string_view name(font->ConfigData[0].Name, strnlen(font->ConfigData[0].Name, sizeof(font->ConfigData[0].Name)));
    // The comma test lets "teko" match "teko, …" but not "teko-semi".
    if (name == family || (name.size() > family.size() && name.starts_with(family) && name[family.size()] == ','))
      return font;
  }
  return nullptr;
}

ImFont* proportional_font() {
  ImGuiIO& io = ImGui::GetIO();
  if (io.FontDefault != nullptr) return io.FontDefault;
  return io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];
}

}  // namespace gui
