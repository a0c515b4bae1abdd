#pragma once
// The editor frame: what runs inside the editor window once per GUI frame.
// It keeps the keyboard capture in step, installs fonts and loads the skin
// for a new GUI context, draws the top bar, the panel area with the panel,
// the right-click settings menu and the About panel. Every parameter change
// goes through the GUI context; the frame never touches the circuit model.
#include <functional>
#include <memory>
#include <optional>

#include <imgui.h>

#include "framework/editor_state.hpp"
#include "gui/about.hpp"
#include "gui/gui_context.hpp"
#include "gui/shell.hpp"
#include "mrq/led_meter.hpp"
#include "mrq/params.hpp"
#include "panel/panel.hpp"
#include "panel/skin.hpp"

namespace mrq {

// The editor's own state; lives as long as the plug-in instance, touched
// only on the editor's GUI thread.
struct EditorState {
  std::optional<PanelSkin> skin;
  PanelState panel;
  ImGuiContext* skin_context = nullptr;  // the context the fonts and skin were loaded into
  std::optional<ImVec2> menu_at;         // the settings menu is open at this point
  bool about_open = false;
  bool about_requested = false;  // open the About panel at the end of this frame
  bool keyboard_wanted = false;  // what was last handed to set_keyboard_capture
};

// What the frame reads besides its own state.
struct EditorRefs {
  std::shared_ptr<EqParams> params;
  std::shared_ptr<framework::EditorWindowState> window;
  std::shared_ptr<LedMeter> meter;
};

inline constexpr float kTopBarHeight = 30.0f;
inline constexpr const char* kMenuWindowName = "##zel-settings-menu";

// The window opened: the next frame installs fonts and loads the skin again.
void editor_build(EditorState& state);

// One GUI frame, between the toolkit's NewFrame and Render. `top_bar`
// draws the top bar's row (the preset bar); may be empty.
void editor_update(gui::Shell& shell, gui::GuiContext& context, EditorState& state, const EditorRefs& refs,
                   const std::function<void()>& top_bar = {});

// The About panel's texts of this product.
const gui::AboutInfo& about_info();

}  // namespace mrq
