#pragma once
// The overload LEDs: set to 1 by the audio thread when a channel overloaded
// in a block with power on; the editor takes each entry and zeroes it in one
// swap per frame.
#include <atomic>

namespace mrq {

struct LedMeter {
  std::atomic<float> left{0.0f};
  std::atomic<float> right{0.0f};

  std::atomic<float>& entry(int channel) noexcept { return channel == 0 ? left : right; }
  // Audio thread: a plain store, only when not lit yet.
  void light(int channel) noexcept {
    std::atomic<float>& e = entry(channel);
    if (e.load(std::memory_order_relaxed) < 1.0f) e.store(1.0f, std::memory_order_relaxed);
  }
  // Editor thread.
  float take(int channel) noexcept { return entry(channel).exchange(0.0f, std::memory_order_relaxed); }
};

}  // namespace mrq
