#include "gui-x11/fonts.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <imgui_freetype.h>

#include <cstdio>

namespace gui_kit {
namespace {

ImFont* add_face(ImFontAtlas& atlas, const EmbeddedFont& font, float size_pixels) {
  ImFontConfig config;
  std::snprintf(config.Name, sizeof config.Name, "%.*s", static_cast<int>(font.name.size()), font.name.data());
  // The atlas copies data it does not own and frees data it owns: handed
  // over as owned, the static bytes are taken as they are, and the mark is
  // taken back at once, so they are never freed. The toolkit only reads them.
  config.FontDataOwnedByAtlas = true;
  auto* data = const_cast<std::uint8_t*>(font.bytes.data());
  ImFont* f = atlas.AddFontFromMemoryTTF(data, static_cast<int>(font.bytes.size()), size_pixels, &config);
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return f;
}

// The toolkit's default font, alone or merged behind the last face.
ImFont* add_defaults(ImFontAtlas& atlas, float size_pixels, bool merge) {
  ImFontConfig config;
  config.SizePixels = size_pixels;
  config.MergeMode = merge;
  return atlas.AddFontDefault(&config);
}

}  // namespace

FontSet install_fonts(ImGuiContext& context, float size_pixels) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(&context);
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas& atlas = *io.Fonts;
  const bool had_texture = atlas.TexID != nullptr && io.BackendRendererUserData != nullptr;
  if (had_texture) ImGui_ImplOpenGL3_DestroyFontsTexture();
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();

  const auto fonts = embedded_fonts();
  FontSet set;
  set.proportional = add_face(atlas, fonts[0], size_pixels);
  add_defaults(atlas, size_pixels, true);
  set.teko = add_face(atlas, fonts[1], size_pixels);
  add_defaults(atlas, size_pixels, true);
  set.teko_semi = add_face(atlas, fonts[2], size_pixels);
  add_defaults(atlas, size_pixels, true);
  set.monospace = add_defaults(atlas, size_pixels, false);
  io.FontDefault = set.proportional;
  atlas.Build();
  if (had_texture) ImGui_ImplOpenGL3_CreateFontsTexture();
  ImGui::SetCurrentContext(previous);
  return set;
}

}  // namespace gui_kit
