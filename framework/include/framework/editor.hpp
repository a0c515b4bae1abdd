#pragma once
// The plug-in's editor as the framework's "clap.gui" adapter sees it. The
// adapter knows no window system or GUI toolkit: a plug-in hands it an
// `Editor`, which opens an `EditorView` inside the host's window; the
// adapter drives the view from the host's timer and file-descriptor
// callbacks, all on the host's main thread.
#include <cstdint>
#include <memory>

#include "base/result.hpp"
#include "framework/editor_state.hpp"
#include "framework/state.hpp"

namespace framework {

class Param;

// The editor's way to the host: every change is begin-edit, set, end-edit;
// the host learns of it as a gesture and a value. Main thread only.
class GuiContext {
 public:
  virtual ~GuiContext() = default;
  virtual void begin_edit(const Param& param) = 0;
  virtual void set_normalized(const Param& param, double normalized) = 0;
  virtual void end_edit(const Param& param) = 0;
  // The plug-in's state as it would be saved now.
  virtual SavedState current_state() const = 0;
};

// One open editor window. Main thread only.
class EditorView {
 public:
  virtual ~EditorView() = default;
  // Physical pixels.
  virtual void set_size(WindowSize pixels) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  // One GUI pass: takes waiting window events, draws a frame.
  virtual void on_timer() = 0;
  // Window events are waiting on `event_fd`.
  virtual void on_fd() = 0;
  // The display connection's descriptor for the host's main loop; -1 for none.
  virtual int event_fd() const noexcept = 0;
};

// What a parent window is for the view: the host's window id (an X11
// window, or a Win32 handle).
struct ParentWindow {
  std::uintptr_t handle = 0;
};

class Editor {
 public:
  virtual ~Editor() = default;
  // The window size in logical pixels, persisted with the state; the editor
  // may request a new size, which the adapter applies on a later tick.
  virtual EditorWindowState& window_state() noexcept = 0;
  // Opens the window as a child of `parent`, `scale` physical pixels per
  // logical pixel. `gui` outlives the view.
  virtual base::Result<std::unique_ptr<EditorView>> open(ParentWindow parent, double scale, GuiContext& gui) = 0;
};

}  // namespace framework
