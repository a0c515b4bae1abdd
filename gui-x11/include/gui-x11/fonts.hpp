#pragma once
// The kit's three fonts, embedded in the program, and their installation
// into a GUI context. Each face becomes a font of the toolkit with the
// toolkit's own default font merged behind it for the glyphs it lacks:
//   proportional  "roundo", then the defaults (the context's default font)
//   teko          "teko", then the defaults
//   teko_semi     "teko-semi", then the defaults
//   monospace     the defaults alone
#include <imgui.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace gui_kit {

struct EmbeddedFont {
  std::string_view name;
  std::span<const std::uint8_t> bytes;  // static, never freed
};

// "roundo", "teko", "teko-semi", in that order.
std::span<const EmbeddedFont> embedded_fonts();

struct FontSet {
  ImFont* proportional = nullptr;
  ImFont* teko = nullptr;
  ImFont* teko_semi = nullptr;
  ImFont* monospace = nullptr;
};

// Replaces the context's fonts with the four above at `size_pixels`,
// rasterised by FreeType (which reads TrueType and CFF outlines); the font
// bytes are handed over without copying. Call it outside a frame, with the
// window's GL context current (a renderer that already made its font
// texture gets a new one). Installing twice gives what installing once does.
FontSet install_fonts(ImGuiContext& context, float size_pixels);

}  // namespace gui_kit
