#pragma once
// The kit's controls for panels drawn in millimetres: a knob drawn from a
// sprite sheet, a fader with a cap picture and a toggle button. Each draws
// and handles itself in one call per frame and edits its parameter through
// the GUI context; only a drag spans frames.
#include <imgui.h>

#include "framework/param.hpp"
#include "gui/gui_context.hpp"
#include "gui/response.hpp"
#include "gui/transform.hpp"

namespace gui {

float param_normalized_value(const framework::Param& param) noexcept;
// Vertical pointer movement in points while dragged (down positive), else 0.
float drag_delta_y(const Response& response) noexcept;

// Returns whether the value changed this frame.
bool knob_widget(const PanelTransform& t, ImGuiID id, const framework::Param& param, ImTextureID sheet, float x,
                 float y, float side, float popup_offset, GuiContext& context);
bool fader_widget(const PanelTransform& t, ImGuiID id, const framework::Param& param, ImTextureID cap, float x,
                  float top, float bottom, float cap_width, float cap_height, GuiContext& context);
// Returns whether it was clicked.
bool toggle_button(const PanelTransform& t, ImGuiID id, const framework::BoolParam& param, float x, float y,
                   float width, float height, GuiContext& context);

}  // namespace gui
