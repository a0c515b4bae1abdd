/*
 * Draws a panel's knobs, faders and buttons and turns pointer input into parameter edits, in one
 * call per widget and frame. The knob and fader draw from the value read at the start of the call,
 * sense a hit area, then pass drags, double clicks and wheel turns on to the GUI context. What
 * must outlast a frame, the running drag value and the knob's wheel remainder, sits in the current
 * window's state storage under salted ids. So a widget needs an open window and an id that stays
 * the same from frame to frame.
 */
#include "gui/widgets.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "gui/painters.hpp"

namespace gui {
namespace {

constexpr float kFine = 0.1f;  // with Shift held
constexpr float kWheelStep = 0.02f;
const ImU32 kPopupText = premultiplied(240, 240, 240);

float fine_factor() { return ImGui::GetIO().KeyShift ? kFine : 1.0f; }

// Derives a separate storage key from the widget id, so that the drag value and the wheel
// remainder of one knob do not overwrite each other.
ImGuiID salted(ImGuiID id, const char* salt) { return ImHashStr(salt, 0, id); }

// The stored drag value, or `fallback` when none is stored.
float stored_or(ImGuiID key, float fallback) {
  // NaN marks a missing key, because 0 is a valid stored value.
  const float v = ImGui::GetStateStorage()->GetFloat(key, NAN);
  return std::isnan(v) ? fallback : v;
}

std::string value_text(const framework::Param& param) {
  return param.text_for(param.normalized_to_plain(param.normalized()), true);
}

void value_popup(const PanelTransform& t, float x, float y, float w, float h, float text_size,
                 const framework::Param& param) {
  t.painter->AddRectFilled(t.centred_min(x, y, w, h), t.centred_max(x, y, w, h), premultiplied(0, 0, 0, 215),
                           corner_radius(0.6f * t.scale));
  draw_centered_text(t, x, y, value_text(param), text_size, kPopupText);
}

// Begin, set, end on a double click; true when it happened.
bool reset_on_double_click(const Response& r, const framework::Param& param, GuiContext& context) {
  if (!r.double_clicked) return false;
  edit_param(context, param, param.default_normalized());
  return true;
}

// A drag gesture: begin on start, the stored value moved by `per_point` of
// the vertical movement while dragged, end on stop. True when dragged.
bool drag_gesture(const Response& r, ImGuiID value_key, float v, float per_point, const framework::Param& param,
                  GuiContext& context) {
  if (r.drag_started) {
    context.begin_edit(param);
    // The gesture keeps its own running value from here on, so small movements add up even if the
    // parameter rounds what it is given.
    ImGui::GetStateStorage()->SetFloat(value_key, v);
  }
  bool changed = false;
  if (r.dragged) {
    // Screen y grows downwards, hence the minus: moving up raises the value.
    const float next = std::clamp(stored_or(value_key, v) - per_point * drag_delta_y(r), 0.0f, 1.0f);
    ImGui::GetStateStorage()->SetFloat(value_key, next);
    context.set_normalized(param, next);
    changed = true;
  }
  if (r.drag_stopped) context.end_edit(param);
  return changed;
}

// A result of 0 means continuous; an integer parameter with equal limits gets it too, which keeps
// the callers from dividing by zero.
std::int64_t int_steps(const framework::Param& param) {
  if (param.kind() != framework::ParamKind::Int) return 0;
  return static_cast<std::int64_t>(std::fabs(param.max() - param.min()));
}

}  // namespace

float param_normalized_value(const framework::Param& param) noexcept { return param.normalized(); }

float drag_delta_y(const Response& response) noexcept { return response.dragged ? ImGui::GetIO().MouseDelta.y : 0.0f; }

bool knob_widget(const PanelTransform& t, ImGuiID id, const framework::Param& param, ImTextureID sheet, float x,
                 float y, float side, float popup_offset, GuiContext& context) {
  const float v = param_normalized_value(param);
  const float fine = fine_factor();
  draw_knob_frame(t, sheet, x, y, side, v);
  const float hit = 0.6f * side;
  const Response r = sense(id, t.centred_min(x, y, hit, hit), t.centred_max(x, y, hit, hit));

  const std::int64_t n = int_steps(param);
  // With n = 2 this is 1/28 per point, so 28 points cross the range; a continuous parameter needs
  // 200.
  const float k = n > 0 ? 1.0f / (14.0f * static_cast<float>(n)) : 0.005f;  // a step per 14 points
  bool changed = drag_gesture(r, salted(id, "drag"), v, fine * k, param, context);
  // `|=` makes the call even when a drag has already changed the value, which `||` would skip.
  changed |= reset_on_double_click(r, param, context);

  const float w = scroll_points();
  // The wheel is ignored during a drag, since its own begin and end would fall inside the open
  // gesture.
  if (r.hovered && !r.dragged && w != 0.0f) {
    float step = 0.0f;
    if (n > 0) {
      ImGuiStorage* storage = ImGui::GetStateStorage();
      const ImGuiID key = salted(id, "wheel");
      const float acc = storage->GetFloat(key, 0.0f) + w;
      // Truncation towards zero treats both directions alike, and the part short of a notch waits
      // in storage: two half notches make one step.
      const float s = std::trunc(acc / kPointsPerWheelNotch);
      storage->SetFloat(key, acc - kPointsPerWheelNotch * s);
      step = s / static_cast<float>(n);  // whole steps; Shift does not apply
    } else {
      step = w / kPointsPerWheelNotch * kWheelStep * fine;
    }
    const float next = std::clamp(v + step, 0.0f, 1.0f);
    // At the end of the range, or before a whole step has gathered, no edit is opened.
    if (std::fabs(next - v) > 1e-6f) {
      edit_param(context, param, next);
      changed = true;
    }
  }

  if (r.hovered || r.dragged) value_popup(t, x, y + popup_offset, 11.0f, 3.2f, 2.2f, param);
  return changed;
}

bool fader_widget(const PanelTransform& t, ImGuiID id, const framework::Param& param, ImTextureID cap, float x,
                  float top, float bottom, float cap_width, float cap_height, GuiContext& context) {
  const float v = param_normalized_value(param);
  const float fine = fine_factor();
  const float travel = bottom - top;
  // Value 0 puts the cap's centre at the bottom and 1 at the top: between 10 and 40, 0.5 gives 25.
  const float c = bottom - travel * v;
  t.painter->AddImage(cap, t.centred_min(x, c, cap_width, cap_height), t.centred_max(x, c, cap_width, cap_height));
  const float mid = (top + bottom) / 2;
  // The hit area spans the whole travel plus half a cap at both ends. A press beside the cap does
  // not make it jump, as just the movement counts.
  const Response r = sense(id, t.centred_min(x, mid, cap_width, travel + cap_height),
                           t.centred_max(x, mid, cap_width, travel + cap_height));

  // Dividing by the travel in screen points keeps the cap level with the pointer: 30 units at
  // scale 4 take 120 points.
  bool changed = drag_gesture(r, salted(id, "drag"), v, fine / (travel * t.scale), param, context);
  changed |= reset_on_double_click(r, param, context);

  const float w = scroll_points();
  if (r.hovered && !r.dragged && w != 0.0f) {
    edit_param(context, param, std::clamp(v + w / kPointsPerWheelNotch * kWheelStep * fine, 0.0f, 1.0f));
    changed = true;
  }

  // The popup floats above the cap; the lower bound of 1.8 keeps its 3.0 high box inside the
  // panel's top edge.
  if (r.hovered || r.dragged) value_popup(t, x, std::max(c - cap_height / 2 - 2.2f, 1.8f), 10.0f, 3.0f, 2.0f, param);
  return changed;
}

bool toggle_button(const PanelTransform& t, ImGuiID id, const framework::BoolParam& param, float x, float y,
                   float width, float height, GuiContext& context) {
  const Response r = sense(id, t.centred_min(x, y, width + 1, height + 1), t.centred_max(x, y, width + 1, height + 1));
  // The face is drawn before the toggle below, so a click shows on the next frame.
  draw_button_face(t, x, y, width, height, param.value(), r.hovered);
  if (r.clicked) toggle_bool_param(context, param);
  return r.clicked;
}

}  // namespace gui
