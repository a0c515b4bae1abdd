/*
 * Decodes the panel's embedded pictures and registers them as textures with the shell, returning
 * their handles in a PanelSkin for draw_panel.
 */
#include "panel/skin.hpp"

#include <cassert>

#include "gui/textures.hpp"

namespace mrq {

PanelSkin load_skin(gui::Shell& shell) {
  PanelSkin skin;
  const gui::RgbaImage bg = shell.decode_png("bg.png", skin_images::background());
  // The check is gone in builds that define NDEBUG.
  assert(bg.width == kBackgroundWidth && bg.height == kBackgroundHeight && "bg.png: unexpected size");
  skin.bg = shell.register_texture("mrqr93-bg", bg);
  // The small copy is resampled once here from the decoded background, so drawing at small scales
  // needs no strong minification of the large texture.
  skin.bg_small = shell.register_texture("mrqr93-bg-s",
                                         gui::lanczos3_resize(bg, kSmallBackgroundWidth, kSmallBackgroundHeight));
  skin.bypass_off = gui::load_png_texture(shell, "mrqr93-bypass-off", skin_images::bypass_off());
  skin.bypass_on = gui::load_png_texture(shell, "mrqr93-bypass-on", skin_images::bypass_on());
  skin.link_on = gui::load_png_texture(shell, "mrqr93-link-on", skin_images::link_on());
  skin.link_off = gui::load_png_texture(shell, "mrqr93-link-off", skin_images::link_off());
  skin.led_l = gui::load_png_texture(shell, "mrqr93-led-l", skin_images::led_l());
  skin.led_r = gui::load_png_texture(shell, "mrqr93-led-r", skin_images::led_r());
  return skin;
}

}  // namespace mrq
