#pragma once
// One interactive rectangle of a panel, sensed through the toolkit: what the
// pointer did to it this frame. Must be called inside a toolkit window.
#include <imgui.h>

namespace gui {

struct Response {
  bool hovered = false;
  bool clicked = false;         // primary button released over it without a drag, or keyboard activation
  bool double_clicked = false;  // primary button, this frame
  bool drag_started = false;    // the primary button went down on it this frame
  bool dragged = false;         // held this frame (also when the pointer is still)
  bool drag_stopped = false;    // released, or lost, this frame
};

Response sense(ImGuiID id, ImVec2 min, ImVec2 max);

// Scroll wheel points of this frame, positive upwards (one notch is 40).
float scroll_points() noexcept;
inline constexpr float kPointsPerWheelNotch = 40.0f;

// The primary (0) or secondary (1) button clicked this frame: released
// without having been dragged past the toolkit's threshold.
bool mouse_clicked(int button) noexcept;

}  // namespace gui
