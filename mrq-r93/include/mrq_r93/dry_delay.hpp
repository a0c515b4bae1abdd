#pragma once
// The dry input delayed by exactly the channel's latency, for the power bypass.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mrq {

class DryDelay {
 public:
  // delay: host samples; the ring holds delay + 1.
  explicit DryDelay(std::uint32_t delay = 0) : ring_(std::size_t{delay} + 1, 0.0f) {}

  std::uint32_t delay() const noexcept { return static_cast<std::uint32_t>(ring_.size() - 1); }

  // Writes x and returns the sample written `delay` calls earlier (x itself for 0).
  float push(float x) noexcept {
    const std::size_t len = ring_.size();
    ring_[pos_] = x;
    std::size_t read = pos_ + 1;
    if (read == len) read = 0;
    const float out = ring_[read];
    pos_ = read;
    return out;
  }

  void reset() noexcept {
    for (float& s : ring_) s = 0.0f;
    pos_ = 0;
  }

 private:
  std::vector<float> ring_;
  std::size_t pos_ = 0;
};

}  // namespace mrq
