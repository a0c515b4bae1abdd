/*
 * Holds the capture flag and the retake allowance in atomics, which are read without a lock, and
 * the list of editor windows behind a mutex.
 */
#include "gui-x11/keyboard_capture.hpp"

#include <algorithm>

namespace gui {

void KeyboardCapture::set_capture(bool on) noexcept {
  // The allowance is stored before the flag, so a thread that sees the capture switched on also
  // sees it refilled.
  if (on && !capturing_.load(std::memory_order_acquire)) budget_.store(kFocusRetakeBudget, std::memory_order_release);
  capturing_.store(on, std::memory_order_release);
}

void KeyboardCapture::key_delivered() noexcept {
  if (capturing()) budget_.store(kFocusRetakeBudget, std::memory_order_release);
}

bool KeyboardCapture::take_retake() noexcept {
  std::uint32_t b = budget_.load(std::memory_order_acquire);
  while (b > 0) {
    // A failed exchange reloads `b`, so the loop tests for zero again and the count cannot wrap
    // below it.
    if (budget_.compare_exchange_weak(b, b - 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void KeyboardCapture::add_window(std::uintptr_t window) {
  std::lock_guard lock(windows_lock_);
  windows_.push_back(window);
}

void KeyboardCapture::remove_window(std::uintptr_t window) {
  {
    std::lock_guard lock(windows_lock_);
    std::erase(windows_, window);
  }
  capturing_.store(false, std::memory_order_release);
}

bool KeyboardCapture::is_editor_window(std::uintptr_t window) const {
  std::lock_guard lock(windows_lock_);
  return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

KeyboardCapture& keyboard_capture() noexcept {
  static KeyboardCapture capture;
  return capture;
}

}  // namespace gui
