#pragma once
// The editor window's size in logical pixels, shared by the editor thread,
// the host thread and state saving. Width and height live in one atomic word,
// so no reader ever sees a width without its height.
#include <atomic>
#include <cstdint>
#include <optional>

namespace framework {

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(WindowSize, WindowSize) = default;
};

class EditorWindowState {
 public:
  explicit EditorWindowState(WindowSize size) noexcept : size_(pack(size)) {}

  WindowSize size() const noexcept { return unpack(size_.load(std::memory_order_acquire)); }
  void set_size(WindowSize size) noexcept { size_.store(pack(size), std::memory_order_release); }

  // A size the editor asks the window to take on a later frame.
  void request_size(WindowSize size) noexcept { requested_.store(pack(size), std::memory_order_release); }
  std::optional<WindowSize> take_requested_size() noexcept {
    const std::uint64_t v = requested_.exchange(kNone, std::memory_order_acq_rel);
    if (v == kNone) return std::nullopt;
    return unpack(v);
  }

 private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  static constexpr std::uint64_t pack(WindowSize s) noexcept {
    return (std::uint64_t{s.width} << 32) | s.height;
  }
  static constexpr WindowSize unpack(std::uint64_t v) noexcept {
    return {static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v)};
  }
  std::atomic<std::uint64_t> size_;
  std::atomic<std::uint64_t> requested_{kNone};
};

}  // namespace framework
