#pragma once
// The GUI toolkit's input backend for the window layer's events. The
// toolkit reads button and key states once per frame, so a press and its
// release in one batch would cancel out: events are queued and each frame
// takes them up to the first that would change a state already changed in
// that frame.
#include <imgui.h>

#include <deque>

#include "gui-x11/window_events.hpp"

namespace gui {

class ImGuiInput {
 public:
  // Maps the toolkit's named keys to our key codes.
  explicit ImGuiInput(ImGuiIO& io);

  void push(const WindowEvent& event) { pending_.push_back(event); }
  // Before a frame: hands the toolkit this frame's events; `scale` is
  // physical pixels per point.
  void apply(ImGuiIO& io, float scale);
  bool has_pending() const noexcept { return !pending_.empty(); }

 private:
  std::deque<WindowEvent> pending_;
};

}  // namespace gui
