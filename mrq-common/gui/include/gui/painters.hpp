#pragma once
// Small drawing operations in panel millimetres. None handles input; each
// adds its shapes to the transform's painter in the order given.
#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "gui/textures.hpp"
#include "gui/transform.hpp"

namespace gui {

// The text on one line in the proportional font at scale·size points, the
// centre of its box on (x, y). `font` null: the proportional font.
void draw_centered_text(const PanelTransform& t, float x, float y, std::string_view text, float size, ImU32 colour,
                        ImFont* font = nullptr);

// A push button's shading (pressed) and outline (hovered) over the
// width × height rect centred on (x, y); nothing with neither flag.
void draw_button_face(const PanelTransform& t, float x, float y, float width, float height, bool pressed,
                      bool hovered);

// The upper half of the sheet is the off picture, the lower half the on one.
void draw_switch_sprite(const PanelTransform& t, ImTextureID texture, float x, float y, float side, bool on);

enum class LedKind : int { Amber = 0, Green = 1, Red = 2 };
// A lit lamp of 2.6 × 1.3 mm with a highlight; nothing when off. A kind
// other than 1 (green) or 2 (red) is amber.
void draw_led(const PanelTransform& t, float x, float y, int kind, bool on);

// Knob sheets hold 201 frames in a grid of 15 columns by 14 rows.
struct KnobCell {
  int frame;
  int column;
  int row;
};
KnobCell knob_cell(float value) noexcept;
void draw_knob_frame(const PanelTransform& t, ImTextureID texture, float x, float y, float side, float value);

// Over the panel rectangle (0, 0) .. (w, h): the small copy while
// scale ≤ 1.04 · small_scale, else the full picture.
void draw_scaled_texture(const ScaledTexture& texture, const PanelTransform& t, float w, float h);

}  // namespace gui
