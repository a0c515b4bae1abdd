#pragma once
// The panel: the front panel picture with 22 faders, two equalizer buttons,
// the power switch, two overload LEDs, the logo hotspot and the Link label,
// laid out in millimetres of a 348 × 58.025 mm panel. It reads the parameter
// values and the overload meter and sends every change through the GUI
// context; it never touches the audio model.
#include <array>
#include <cstddef>
#include <string_view>

#include <imgui.h>

#include "framework/param.hpp"
#include "gui/gui_context.hpp"
#include "gui/transform.hpp"
#include "mrq/led_meter.hpp"
#include "mrq/params.hpp"
#include "panel/skin.hpp"

namespace mrq {

inline constexpr float kPanelWidthMm = 348.0f;
inline constexpr float kPanelHeightMm = 58.025f;

struct FaderSpec {
  std::string_view id;      // the parameter id, mapped by find_band_param
  std::string_view colour;  // "grey" or "red"
  float x;                  // top-left corner of the slot, mm
  float y;
  float width;
  float travel;  // slot length
};
inline constexpr std::size_t kFaderCount = 22;
const std::array<FaderSpec, kFaderCount>& fader_table();

// A fader's cap travel in mm: the cap centre lies at bottom − value·range.
struct FaderGeometry {
  float cx;
  float top;
  float bottom;
  float range;
  float cap_y(float value) const noexcept { return bottom - value * range; }
};
FaderGeometry fader_geometry(const FaderSpec& spec) noexcept;

struct ChannelButtonSpec {
  std::string_view channel;  // "l" or "r"
  float x;                   // top-left corner, mm
  float y;
  float width;
  float height;
};
const std::array<ChannelButtonSpec, 2>& channel_button_table();

// Panel places, mm.
struct PanelRect {
  float x, y, width, height;
};
inline constexpr PanelRect kPowerResponse{162.965f, 46.666f, 11.885f, 4.05f};
inline constexpr PanelRect kPowerPicture{166.565f, 47.466f, 4.685f, 2.45f};
inline constexpr PanelRect kLogoHotspot{159.368f, 3.599f, 29.166f, 20.309f};
inline constexpr float kLedSide = 9.0f;
struct PanelPoint {
  float x, y;
};
inline constexpr PanelPoint kLedCentre[2] = {{148.5f, 14.0f}, {199.5f, 14.0f}};
inline constexpr PanelPoint kLogoTextCentre{173.951f, 25.108f};
inline constexpr PanelPoint kLinkLabelCentre{168.9075f, 52.516f};
inline constexpr float kLedHoldSeconds = 0.15f;

enum class DragState { Idle, Active, Stale };

// The panel's state between frames.
struct PanelState {
  std::array<float, 2> led_hold{0.0f, 0.0f};  // seconds left to keep each LED lit
  std::size_t drag_index = 0;                 // fader row of the open gesture
  float drag_value = 0.0f;                    // normalised value the gesture reached
  DragState drag_state = DragState::Idle;
};

struct BandParam {
  bool is_right;
  const framework::FloatParam* param;
};
// The parameter a fader id moves: "l_"/"r_" pick the channel (the right one
// follows the left in Link mode), "band_1" .. "band_10" a band, anything
// else the channel's level.
BandParam find_band_param(const EqParams& params, std::string_view id);

// The fader colour (premultiplied), dimmed to half strength and alpha 128.
struct Rgba8 {
  std::uint8_t r, g, b, a;
  friend bool operator==(Rgba8, Rgba8) = default;
};
Rgba8 fader_colour(std::string_view name, bool dimmed) noexcept;

// Draws and handles the panel inside the current toolkit window; true when
// the logo was clicked this frame.
bool draw_panel(const PanelSkin& skin, const gui::PanelTransform& transform, ImGuiID panel_id, const EqParams& params,
                LedMeter& meter, PanelState& state, float dt, gui::GuiContext& context);

}  // namespace mrq
