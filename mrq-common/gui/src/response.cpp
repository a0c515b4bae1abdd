/*
 * Translates the toolkit's button behaviour and mouse state into per-frame flags, keeping no state
 * of its own.
 */
#include "gui/response.hpp"

#include <imgui_internal.h>

namespace gui {

Response sense(ImGuiID id, ImVec2 min, ImVec2 max) {
  Response r;
  const ImRect bb(min, max);
  ImGui::KeepAliveID(id);  // this toolkit version leaves it to the item
  // A clipped item reports nothing at all.
  if (!ImGui::ItemAdd(bb, id)) return r;
  bool hovered = false;
  bool held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  r.hovered = hovered;
  // Keyboard activation is exempt from the drag test, which concerns only the mouse.
  r.clicked = pressed && (g.NavActivateId == id || !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left));
  r.double_clicked = hovered && g.IO.MouseDoubleClicked[ImGuiMouseButton_Left];
  // Activation can also come from the keyboard, so the button must be down too.
  r.drag_started = ImGui::IsItemActivated() && g.IO.MouseDown[ImGuiMouseButton_Left];
  r.dragged = held;
  r.drag_stopped = ImGui::IsItemDeactivated();
  return r;
}

float scroll_points() noexcept { return ImGui::GetIO().MouseWheel * kPointsPerWheelNotch; }

bool mouse_clicked(int button) noexcept {
  return ImGui::IsMouseReleased(button) && !ImGui::IsMouseDragPastThreshold(button);
}

}  // namespace gui
