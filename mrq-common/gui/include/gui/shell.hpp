#pragma once
// What the windowing shell does for the editor's GUI kit: fonts, textures,
// repaints, links and the keyboard capture of the host window. The shell owns
// the toolkit context and the textures it registered into it.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace gui {

// Unmultiplied 8-bit RGBA, row by row from the top left.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // size width·height·4
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Replaces the context's fonts with the defaults plus the kit's fonts,
  // named in their ImFontConfig "roundo" (first, the proportional font),
  // "teko" and "teko-semi".
  virtual void install_fonts() = 0;
  // Decodes one of the program's own PNG images; they always decode, so a
  // failure stops the program with `name` as the message.
  virtual RgbaImage decode_png(std::string_view name, std::span<const std::uint8_t> png) = 0;
  // Registers an image with linear filtering, clamp to edge and no mipmaps.
  virtual ImTextureID register_texture(std::string_view name, const RgbaImage& image) = 0;
  // Another frame within `seconds` (0: at once) even without input.
  virtual void request_repaint(double seconds) = 0;
  virtual void open_url(std::string_view url) = 0;
  // Whether the host window should hand every key to the editor.
  virtual void set_keyboard_capture(bool capture) = 0;
};

}  // namespace gui
