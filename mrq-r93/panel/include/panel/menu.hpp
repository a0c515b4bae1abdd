#pragma once
// The right-click settings menu as plain data, rebuilt on every frame in
// which it is open, and what its choices do.
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "framework/editor_state.hpp"
#include "gui/gui_context.hpp"
#include "mrq/params.hpp"

namespace mrq {

struct SetScale {
  float factor;
};
struct SetOversampling {
  std::int32_t os;
};
struct SetTrafo {
  bool on;
};
struct SetSaturation {
  std::int32_t index;
};
struct SetMode {
  bool stereo;
};
struct OpenAbout {};
using MenuAction = std::variant<SetScale, SetOversampling, SetTrafo, SetSaturation, SetMode, OpenAbout>;

struct MenuItem {
  std::string label;
  bool checked;
  MenuAction action;
};
struct MenuSection {
  std::string title;
  std::vector<MenuItem> items;
};
inline constexpr std::size_t kMenuSectionCount = 6;
using Menu = std::array<MenuSection, kMenuSectionCount>;

// The sections for the present parameter values and window width.
Menu build_menu(const EqParams& params, std::uint32_t window_width);

// The window size a scale asks for: width round(1315·v), height
// ceil(width·58.025/348 − 0.01) + 30 (the top bar), both saturating.
framework::WindowSize scale_window_size(float factor) noexcept;

// Copies the left channel's bands and level to the right channel (eleven
// edits, also for equal values), then its equalizer switch when it differs.
void link_copy(gui::GuiContext& context, const EqParams& params);

struct ActionResult {
  bool close_menu = false;
  bool open_about = false;
};
// Carries out one choice; choosing what is already set edits nothing.
ActionResult carry_out(const MenuAction& action, const EqParams& params, framework::EditorWindowState& window,
                       gui::GuiContext& context);

}  // namespace mrq
