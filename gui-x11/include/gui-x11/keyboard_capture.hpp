#pragma once
// Keyboard capture of the editor windows, shared by every editor of the
// process. While a widget holds the keyboard focus, the editor's window
// takes the focus back when the host takes it away, a limited number of
// times: each keystroke that reaches the editor refills the allowance, so a
// host that insists on the focus wins after a while.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace gui {

class KeyboardCapture {
 public:
  static constexpr std::uint32_t kFocusRetakeBudget = 32;

  // Switching on refills the allowance; staying on does not.
  void set_capture(bool on) noexcept;
  bool capturing() const noexcept { return capturing_.load(std::memory_order_acquire); }
  std::uint32_t retake_budget() const noexcept { return budget_.load(std::memory_order_acquire); }

  // A keystroke reached an editor window.
  void key_delivered() noexcept;
  // Uses one retake of the allowance; false when none is left.
  bool take_retake() noexcept;

  // Editor windows by their platform handle, from creation to destruction.
  // Destroying any editor window switches the capture off.
  void add_window(std::uintptr_t window);
  void remove_window(std::uintptr_t window);
  bool is_editor_window(std::uintptr_t window) const;

 private:
  std::atomic<bool> capturing_{false};
  std::atomic<std::uint32_t> budget_{0};
  mutable std::mutex windows_lock_;
  std::vector<std::uintptr_t> windows_;
};

// The one capture of the process.
KeyboardCapture& keyboard_capture() noexcept;

// Called by the editor frame while a widget has the keyboard focus, and once
// when it lost it.
inline void set_keyboard_capture(bool on) noexcept { keyboard_capture().set_capture(on); }

// The editor frame's side: once per frame with whether a widget holds the
// keyboard focus (as the previous frame left it); switches the capture on
// every such frame and off once on the first frame without.
class CaptureFollower {
 public:
  explicit CaptureFollower(KeyboardCapture& capture = keyboard_capture()) : capture_(capture) {}
  void frame(bool widget_has_focus) noexcept {
    if (!widget_has_focus && !wanted_) return;
    capture_.set_capture(widget_has_focus);
    wanted_ = widget_has_focus;
  }

 private:
  KeyboardCapture& capture_;
  bool wanted_ = false;
};

}  // namespace gui
