#include "gui-x11/kit_shell.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "gui-x11/fonts.hpp"
#include "gui-x11/keyboard_capture.hpp"

extern char** environ;

namespace gui {
namespace {

constexpr float kFontPoints = 16.0f;

}  // namespace

void WindowShell::install_fonts() {
  if (fonts_installed_) return;
  if (ImGui::GetIO().Fonts->Locked) {
    fonts_pending_ = true;
    return;
  }
  gui_kit::install_fonts(*ImGui::GetCurrentContext(), kFontPoints * scale_);
  ImGui::GetIO().FontGlobalScale = 1.0f / scale_;
  fonts_installed_ = true;
  fonts_pending_ = false;
}

void WindowShell::before_frame() {
  if (fonts_pending_) install_fonts();
}

RgbaImage WindowShell::decode_png(std::string_view name, std::span<const std::uint8_t> png) {
  gui_kit::RgbaImage image = gui_kit::decode_own_png(std::string(name), png);
  return RgbaImage{image.width, image.height, std::move(image.pixels)};
}

ImTextureID WindowShell::register_texture(std::string_view name, const RgbaImage& image) {
  // Same layout, our own type: the window layer knows nothing of the kit.
  const gui_kit::RgbaImage pixels{image.width, image.height, image.pixels};
  textures_.push_back(gui_kit::Texture::upload(std::string(name), pixels));
  return textures_.back().id();
}

void WindowShell::open_url(std::string_view url) {
  // Only web addresses, and as one argument: nothing of it reaches a shell.
  if (!url.starts_with("https://") && !url.starts_with("http://")) return;
  const std::string address(url);
  char opener[] = "xdg-open";
  char* argv[] = {opener, const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) == 0) {
    // Reaped at once when it ends, without waiting here.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  }
}

void WindowShell::set_keyboard_capture(bool capture) { gui::set_keyboard_capture(capture); }

}  // namespace gui
