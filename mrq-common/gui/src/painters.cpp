/*
 * Turns panel millimetres into screen points and appends the shapes to the transform's draw list,
 * where later shapes cover earlier ones. Nothing is kept between calls, so each picture follows
 * from the arguments, apart from text that falls back to the toolkit's current default font.
 */
#include "gui/painters.hpp"

#include <algorithm>
#include <cmath>

#include "gui/fonts.hpp"

namespace gui {

void draw_centered_text(const PanelTransform& t, float x, float y, std::string_view text, float size, ImU32 colour,
                        ImFont* font) {
  if (font == nullptr) font = proportional_font();
  if (font == nullptr || text.empty()) return;
  // The font size scales with the panel, so text keeps its proportion to the artwork.
  const float points = t.length(size);
  const char* begin = text.data();
  const char* end = begin + text.size();
  const ImVec2 box = font->CalcTextSizeA(points, FLT_MAX, 0.0f, begin, end);
  const ImVec2 centre = t.point(x, y);
  t.painter->AddText(font, points, ImVec2(centre.x - box.x / 2, centre.y - box.y / 2), colour, begin, end);
}

void draw_button_face(const PanelTransform& t, float x, float y, float width, float height, bool pressed,
                      bool hovered) {
  const ImVec2 min = t.centred_min(x, y, width, height);
  const ImVec2 max = t.centred_max(x, y, width, height);
  // The two flags are independent; a button both pressed and hovered gets shading and outline.
  if (pressed) {
    const float r = corner_radius(0.25f * t.scale);
    t.painter->AddRectFilled(min, max, premultiplied(0, 0, 0, 95), r);
    // A second, darker strip over the top 0.9 mm reads as a shadow cast into the pressed button.
    t.painter->AddRectFilled(min, ImVec2(max.x, min.y + 0.9f * t.scale), premultiplied(0, 0, 0, 120), r);
  }
  if (hovered) {
    // The outline lies 0.35 mm outside the face on every side.
    const float grow = 0.35f * t.scale;
    t.painter->AddRect(ImVec2(min.x - grow, min.y - grow), ImVec2(max.x + grow, max.y + grow),
                       premultiplied(182, 182, 182, 120), corner_radius(0.4f * t.scale), 0,
                       stroke_width(0.2f * t.scale));
  }
}

void draw_switch_sprite(const PanelTransform& t, ImTextureID texture, float x, float y, float side, bool on) {
  const float v0 = on ? 0.5f : 0.0f;
  t.painter->AddImage(texture, t.centred_min(x, y, side, side), t.centred_max(x, y, side, side), ImVec2(0, v0),
                      ImVec2(1, v0 + 0.5f));
}

void draw_led(const PanelTransform& t, float x, float y, int kind, bool on) {
  if (!on) return;
  constexpr float w = 2.6f;
  constexpr float h = 1.3f;
  const ImU32 colour = kind == static_cast<int>(LedKind::Green) ? premultiplied(120, 255, 120)
                       : kind == static_cast<int>(LedKind::Red) ? premultiplied(255, 55, 35)
                                                                : premultiplied(255, 200, 60);
  t.painter->AddRectFilled(t.centred_min(x, y, w, h), t.centred_max(x, y, w, h), colour,
                           corner_radius(0.2f * t.scale));
  // The highlight runs from 1.0 mm left of the centre to 0.3 mm right of it, and from 0.45 to 0.06
  // mm above it.
  const float left = x - w / 2 + 0.3f;
  const float top = y - h / 2 + 0.2f;
  t.painter->AddRectFilled(t.point(left, top), t.point(left + w / 2, top + 0.3f * h), premultiplied(182, 182, 182, 120),
                           corner_radius(0.1f * t.scale));
}

KnobCell knob_cell(float value) noexcept {
  constexpr int kFrames = 201;
  constexpr int kColumns = 15;
  // NaN is replaced first because clamp would let it through, and converting it to an integer is
  // undefined.
  const float v = std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, 1.0f);
  // 0.5 gives frame 100, at column 10 of row 6; 1 gives frame 200, at column 5 of row 13, the last
  // row.
  const int n = std::min(static_cast<int>(std::round(v * (kFrames - 1))), kFrames - 1);
  return {n, n % kColumns, n / kColumns};
}

void draw_knob_frame(const PanelTransform& t, ImTextureID texture, float x, float y, float side, float value) {
  // The grid must match the column count in knob_cell, or the texture coordinates cut across
  // frames.
  constexpr float kColumns = 15.0f;
  constexpr float kRows = 14.0f;
  const KnobCell cell = knob_cell(value);
  const auto c = static_cast<float>(cell.column);
  const auto r = static_cast<float>(cell.row);
  t.painter->AddImage(texture, t.centred_min(x, y, side, side), t.centred_max(x, y, side, side),
                      ImVec2(c / kColumns, r / kRows), ImVec2((c + 1) / kColumns, (r + 1) / kRows));
}

// With a copy of 2 pixels per unit, the small picture is used up to a scale of 2.08.
void draw_scaled_texture(const ScaledTexture& texture, const PanelTransform& t, float w, float h) {
  // The copy serves up to 4 % magnification.
  const ImTextureID id = t.scale <= 1.04f * texture.small_scale ? texture.small : texture.full;
  t.painter->AddImage(id, t.point(0, 0), t.point(w, h));
}

}  // namespace gui
