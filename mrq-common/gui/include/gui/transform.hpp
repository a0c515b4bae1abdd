#pragma once
// Drawing in millimetres of the panel artwork: a panel point (x, y) lies at
// origin + scale·(x, y) points on the screen.
#include <cstdint>

#include <imgui.h>

namespace gui {

struct PanelTransform {
  ImDrawList* painter = nullptr;
  ImVec2 origin;       // screen point of the panel's top-left corner
  float scale = 1.0f;  // points per millimetre

  ImVec2 point(float x, float y) const noexcept { return {origin.x + scale * x, origin.y + scale * y}; }
  float length(float mm) const noexcept { return scale * mm; }
  // The rectangle of w × h millimetres centred on (x, y), as min and max.
  ImVec2 centred_min(float x, float y, float w, float h) const noexcept { return point(x - w / 2, y - h / 2); }
  ImVec2 centred_max(float x, float y, float w, float h) const noexcept { return point(x + w / 2, y + h / 2); }
};

// A corner radius of k·scale points: a whole number, halves away from zero, 0..255.
float corner_radius(float points) noexcept;
// A stroke of k·scale points, at least one point.
float stroke_width(float points) noexcept;

// A colour given with premultiplied alpha, as the toolkit's straight-alpha
// 32-bit colour (channels limited to 255 where the premultiplied form adds light).
ImU32 premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) noexcept;

}  // namespace gui
