#pragma once
// The window layer's side of the editor's GUI kit: the kit's `Shell` (fonts,
// pictures, repaints, links, keyboard capture) for one open window, and the
// kit's `GuiContext` over the framework's.
#include <string_view>
#include <vector>

#include "framework/editor.hpp"
#include "gui-x11/textures.hpp"
#include "gui/gui_context.hpp"
#include "gui/shell.hpp"

namespace gui {

// Lives with one window's GUI context; its textures belong to that window's
// GL context and go with `release_textures` (from EditorContent::close).
class WindowShell final : public Shell {
 public:
  // `scale`: physical pixels per point; fonts are rasterised for the pixels.
  explicit WindowShell(float scale) : scale_(scale) {}

  void install_fonts() override;
  RgbaImage decode_png(std::string_view name, std::span<const std::uint8_t> png) override;
  ImTextureID register_texture(std::string_view name, const RgbaImage& image) override;
  // The window draws a frame on every 15 ms tick anyway.
  void request_repaint(double) override {}
  // Hands the address to the desktop's opener (xdg-open), not waiting for it.
  void open_url(std::string_view url) override;
  void set_keyboard_capture(bool capture) override;

  // Fonts asked for inside a frame (the toolkit's atlas is locked then)
  // are installed here, before the next frame; call it outside frames.
  void before_frame();
  void release_textures() { textures_.clear(); }
  std::size_t texture_count() const noexcept { return textures_.size(); }

 private:
  float scale_;
  bool fonts_installed_ = false;  // once per GUI context: the shell lives with one
  bool fonts_pending_ = false;
  std::vector<gui_kit::Texture> textures_;
};

// The kit's edits and state reads through the framework's GUI context.
class KitGuiContext final : public GuiContext {
 public:
  explicit KitGuiContext(framework::GuiContext& framework) : framework_(framework) {}
  framework::SavedState state() const override { return framework_.current_state(); }
  void begin_edit(const framework::Param& param) override { framework_.begin_edit(param); }
  void set_normalized(const framework::Param& param, double normalized) override {
    framework_.set_normalized(param, normalized);
  }
  void end_edit(const framework::Param& param) override { framework_.end_edit(param); }

 private:
  framework::GuiContext& framework_;
};

}  // namespace gui
