#pragma once
// A child window of the host's window with an OpenGL 3.2 core context: what
// the editor view needs of a platform. The X11 window is one; a Win32 window
// offers the same.
#include <cstdint>
#include <functional>
#include <memory>

#include "base/result.hpp"
#include "framework/editor_state.hpp"
#include "gui-x11/window_events.hpp"

namespace gui {

using framework::WindowSize;

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;

  virtual WindowSize size() const noexcept = 0;  // physical pixels
  virtual void set_size(WindowSize pixels) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;

  // Takes every waiting system message, keeps the keyboard focus as the
  // capture asks, and hands each input event to `sink`.
  virtual void take_events(const std::function<void(const WindowEvent&)>& sink) = 0;
  // The descriptor that becomes readable when messages wait; -1 for none.
  virtual int event_fd() const noexcept = 0;

  // The window's GL context, current on the calling thread until released.
  virtual bool make_current() = 0;
  virtual void release_current() = 0;
  virtual void swap_buffers() = 0;
};

// Opens a child window of `parent` (the host's window handle), `pixels`
// large, hidden until shown.
base::Result<std::unique_ptr<PlatformWindow>> open_child_window(std::uintptr_t parent, WindowSize pixels);

}  // namespace gui
