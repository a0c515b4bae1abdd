/*
 * Turns panel measures and premultiplied colours into bounded radii, line widths and the
 * straight-alpha colours that drawing takes.
 */
#include "gui/transform.hpp"

#include <algorithm>
#include <cmath>

namespace gui {

float corner_radius(float points) noexcept {
  const float r = std::round(points);  // halves away from zero; NaN stays NaN
  if (!(r > 0.0f)) return 0.0f;
  return std::min(r, 255.0f);
}

float stroke_width(float points) noexcept { return std::fmax(points, 1.0f); }

// Divides the alpha back out: 115 at alpha 128 gives 229, while 196 at alpha 140 gives 357, capped
// to 255.
ImU32 premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) noexcept {
  if (a == 0) return IM_COL32(0, 0, 0, 0);
  const auto straight = [a](std::uint8_t c) {
    return static_cast<ImU32>(std::min(255.0f, std::round(static_cast<float>(c) * 255.0f / a)));
  };
  return IM_COL32(straight(r), straight(g), straight(b), a);
}

}  // namespace gui
