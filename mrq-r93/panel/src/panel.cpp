/*
 * Draws the equalizer panel with Dear ImGui and turns mouse input on it into parameter edits.
 * Positions are in millimetres of the panel and pass through a PanelTransform to reach the screen.
 * draw_panel runs once per frame: it paints the background, handles the faders in table order,
 * closes a gesture that lost its end, then does the buttons, power switch, LEDs and logo.
 * PanelState carries the open fader gesture and the LED hold times from frame to frame. With the
 * mode not stereo, the right-hand controls act on the left channel's parameters.
 */
#include "panel/panel.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "gui/fonts.hpp"
#include "gui/painters.hpp"
#include "gui/response.hpp"
#include "mrq/product.hpp"

namespace mrq {
namespace {

constexpr float kSlotY = 11.3f;
constexpr float kSlotWidth = 1.6f;
constexpr float kTravel = 36.4f;
constexpr float kCapEnd = 1.7f;      // from the slot's ends to the cap's end positions
constexpr float kGrabDistance = 1.9f;  // a press this close to the cap grabs it where it is
constexpr float kWheelStep = 0.02f;
constexpr float kFineWheelStep = 0.002f;
constexpr float kFine = 0.1f;

constexpr FaderSpec fader(std::string_view id, std::string_view colour, float x) {
  return {id, colour, x, kSlotY, kSlotWidth, kTravel};
}

ImU32 colour(Rgba8 c) { return gui::premultiplied(c.r, c.g, c.b, c.a); }

// A length of 0 makes ImHashStr read salt up to its terminator. The id serves as seed, so
// different salts keep a fader's widget id and its wheel store apart within one panel.
ImGuiID salted(ImGuiID id, const char* salt) { return ImHashStr(salt, 0, id); }

bool stereo(const EqParams& params) { return params.mode.value() == StereoMode::Stereo; }

// Parses "band_N" with N in 1..10 (digits, optional leading "+"); 0 otherwise.
std::size_t band_number(std::string_view rest) {
  constexpr std::string_view kPrefix = "band_";
  if (!rest.starts_with(kPrefix)) return 0;
  std::string_view digits = rest.substr(kPrefix.size());
  // std::from_chars does not accept a plus sign, so one is removed here. A second one fails the
  // digit test, while leading zeros pass: "band_03" gives 3.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  unsigned long long n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number too long for the type is reported through ec, so it ends as 0 like the other rejected
  // inputs.
  if (ec != std::errc() || end != digits.data() + digits.size() || n < 1 || n > kBandCount) return 0;
  return static_cast<std::size_t>(n);
}

const framework::BoolParam& eq_switch(const EqParams& params, std::string_view channel) {
  return channel == "r" && stereo(params) ? params.r.eq_on : params.l.eq_on;
}

// Paints the cap from the value read at the start of the call, then handles press, drag, release,
// wheel and reset in that order. The value label at the end reads the parameter again. j is the
// fader's index in fader_table and marks which fader owns the open gesture.
void draw_fader(const FaderSpec& spec, std::size_t j, const gui::PanelTransform& t, ImGuiID panel_id,
                const EqParams& params, PanelState& state, gui::GuiContext& context) {
  const auto [is_right, param] = find_band_param(params, spec.id);
  const float v = param->normalized();
  // Dimming affects the cap's colour alone. A dimmed fader still takes input, and a right one in
  // link mode then edits the left channel.
  const bool dimmed = !params.power.value() || (is_right && !stereo(params));
  const FaderGeometry g = fader_geometry(spec);
  const float cap_y = g.cap_y(v);
  ImDrawList& dl = *t.painter;

  // cap, its shadow and its mark
  constexpr float kCapW = 1.15f;
  constexpr float kCapH = 2.6f;
  constexpr float kShadow = 0.18f;
  dl.AddRectFilled(t.centred_min(g.cx, cap_y, kCapW + 2 * kShadow, kCapH + 2 * kShadow),
                   t.centred_max(g.cx, cap_y, kCapW + 2 * kShadow, kCapH + 2 * kShadow),
                   gui::premultiplied(0, 0, 0, 200), gui::corner_radius(0.35f * t.scale));
  dl.AddRectFilled(t.centred_min(g.cx, cap_y, kCapW, kCapH), t.centred_max(g.cx, cap_y, kCapW, kCapH),
                   colour(fader_colour(spec.colour, dimmed)), gui::corner_radius(0.3f * t.scale));
  dl.AddLine(t.point(g.cx - 0.437f, cap_y), t.point(g.cx + 0.437f, cap_y), gui::premultiplied(0, 0, 0, 150),
             gui::stroke_width(0.16f * t.scale));

  const ImGuiID id = ImHashStr(spec.id.data(), spec.id.size(), salted(panel_id, "fader"));
  const gui::Response r =
      gui::sense(id, t.point(g.cx - 3.5f, spec.y - 0.9f), t.point(g.cx + 3.5f, spec.y + spec.travel + 0.9f));
  const ImGuiIO& io = ImGui::GetIO();
  const bool open = state.drag_state != DragState::Idle;
  // A press with Ctrl held resets instead of opening a gesture, so moving the mouse afterwards
  // with no gesture open changes nothing.
  const bool resets = r.double_clicked || (r.drag_started && io.KeyCtrl);

  if (r.drag_started && !resets) {
    // One gesture is tracked at a time, so one still open has to end before the new one begins.
    if (open) context.end_edit(*find_band_param(params, fader_table()[state.drag_index].id).param);
    context.begin_edit(*param);
    float next = v;
    if (ImGui::IsMousePosValid(&io.MousePos)) {
      const float py = (io.MousePos.y - t.origin.y) / t.scale;
      // With the cap at 29.5 mm, a press at 28 leaves the value alone, while one at 21.25 jumps to
      // (46 - 21.25) / 33 = 0.75. Without the grab distance, a press slightly off the cap's centre
      // would shift the value.
      if (std::fabs(py - cap_y) > kGrabDistance) next = std::clamp((g.bottom - py) / g.range, 0.0f, 1.0f);
    }
    if (std::fabs(next - v) > 1e-6f) context.set_normalized(*param, next);
    state.drag_index = j;
    state.drag_value = next;
    state.drag_state = DragState::Active;
  } else if (r.dragged && state.drag_state != DragState::Idle && state.drag_index == j) {
    // The press frame's movement came before the press, so dragging starts a frame later.
    const float f = io.KeyShift ? kFine : 1.0f;
    // Screen y grows downwards, so moving up raises the value. Travelling the full 33 mm range
    // covers 0 to 1, or a tenth of that with Shift. Clamping in each step drops movement past an
    // end, so the cap follows at once when the mouse turns back.
    state.drag_value = std::clamp(state.drag_value - f * io.MouseDelta.y / (g.range * t.scale), 0.0f, 1.0f);
    state.drag_state = DragState::Active;
    context.set_normalized(*param, state.drag_value);
  }
  // The owner test keeps a release from ending a gesture that belongs to another fader or was
  // closed earlier.
  if (r.drag_stopped && state.drag_state != DragState::Idle && state.drag_index == j) {
    state.drag_state = DragState::Idle;
    context.end_edit(*param);
  }

  const float s = gui::scroll_points();
  if (r.hovered && !r.dragged && s != 0.0f) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImHashStr(spec.id.data(), spec.id.size(), salted(panel_id, "wheel"));
    // Scrolling smaller than a notch is saved per fader in ImGui's window storage. Two scrolls of
    // 0.6 notch give no step, then one step with 0.2 notch left over; truncating toward zero
    // treats both directions alike.
    const float acc = s + storage->GetFloat(key, 0.0f);
    const float steps = std::trunc(acc / gui::kPointsPerWheelNotch);
    storage->SetFloat(key, acc - gui::kPointsPerWheelNotch * steps);
    if (steps != 0.0f) {
      const float step = io.KeyShift ? kFineWheelStep : kWheelStep;
      // Two notches up from 0.5 give 0.54, or 0.504 with Shift.
      gui::edit_param(context, *param, std::clamp(v + steps * step, 0.0f, 1.0f));
    }
  }

  // Placed after the release handling, so a drag that stops in this frame ends its edit before the
  // reset starts its own.
  if (resets) gui::edit_param(context, *param, param->default_normalized());

  if (r.hovered || r.dragged) {
    const float py = std::max(g.cap_y(param->normalized()) - 3.5f, 1.8f);
    dl.AddRectFilled(t.centred_min(g.cx, py, 11.0f, 3.0f), t.centred_max(g.cx, py, 11.0f, 3.0f),
                     gui::premultiplied(0, 0, 0, 220), gui::corner_radius(0.6f * t.scale));
    gui::draw_centered_text(t, g.cx, py, param->text_for(param->plain(), true), 2.2f,
                            gui::premultiplied(240, 240, 240));
  }
}

}  // namespace

// The order runs left to right across the panel, with the two channels mirrored about x = 174 mm.
// PanelState::drag_index points into this table, so its order must not change while a gesture is
// open. The ids have to suit find_band_param.
const std::array<FaderSpec, kFaderCount>& fader_table() {
  static constexpr std::array<FaderSpec, kFaderCount> kTable = {
      fader("l_band_10", "grey", 24.2f),   fader("l_band_9", "grey", 35.089f),  fader("l_band_8", "grey", 45.978f),
      fader("l_band_7", "grey", 56.867f),  fader("l_band_6", "grey", 67.756f),  fader("l_band_5", "grey", 78.644f),
      fader("l_band_4", "grey", 89.533f),  fader("l_band_3", "grey", 100.422f), fader("l_band_2", "grey", 111.311f),
      fader("l_band_1", "grey", 122.2f),   fader("l_level", "red", 134.2f),     fader("r_level", "red", 212.2f),
      fader("r_band_1", "grey", 224.2f),   fader("r_band_2", "grey", 235.089f), fader("r_band_3", "grey", 245.978f),
      fader("r_band_4", "grey", 256.867f), fader("r_band_5", "grey", 267.756f), fader("r_band_6", "grey", 278.644f),
      fader("r_band_7", "grey", 289.533f), fader("r_band_8", "grey", 300.422f), fader("r_band_9", "grey", 311.311f),
      fader("r_band_10", "grey", 322.2f),
  };
  return kTable;
}

// The cap's centre stops 1.7 mm short of both slot ends. For the table's faders this gives top
// 13.0, bottom 46.0 and range 33.0 mm, with value 0 at the bottom.
FaderGeometry fader_geometry(const FaderSpec& spec) noexcept {
  const float top = spec.y + kCapEnd;
  const float bottom = spec.y + spec.travel - kCapEnd;
  return {spec.x + spec.width / 2, top, bottom, bottom - top};
}

const std::array<ChannelButtonSpec, 2>& channel_button_table() {
  static constexpr std::array<ChannelButtonSpec, 2> kTable = {{
      {"l", 144.0f, 34.3f, 9.0f, 5.4f},
      {"r", 195.0f, 34.3f, 9.0f, 5.4f},
  }};
  return kTable;
}

// is_right tells the side named by the id, not the channel returned: in link mode "r_band_3" gives
// true together with the left channel's band[2]. The pointer leads into params and lives no longer
// than it.
BandParam find_band_param(const EqParams& params, std::string_view id) {
  bool is_right = false;
  const ChannelParams* channel = &params.l;
  if (id.starts_with("r_")) {
    is_right = true;
    channel = stereo(params) ? &params.r : &params.l;
    id.remove_prefix(2);
  } else if (id.starts_with("l_")) {
    id.remove_prefix(2);
  }
  const std::size_t band = band_number(id);
  // Whatever does not parse as a band falls back to the level, which is how "l_level" and
  // "r_level" resolve. A misspelt band id would therefore move the level.
  return {is_right, band == 0 ? &channel->level : &channel->band[band - 1]};
}

Rgba8 fader_colour(std::string_view name, bool dimmed) noexcept {
  const Rgba8 c = name == "red" ? Rgba8{232, 42, 36, 255} : Rgba8{230, 229, 224, 255};
  if (!dimmed) return c;
  // Adding 0.5 before the cast rounds halves up: 229 becomes 115 and 232 becomes 116.
  const auto half = [](std::uint8_t x) { return static_cast<std::uint8_t>(static_cast<float>(x) * 0.5f + 0.5f); };
  return {half(c.r), half(c.g), half(c.b), 128};
}

bool draw_panel(const PanelSkin& skin, const gui::PanelTransform& t, ImGuiID panel_id, const EqParams& params,
                LedMeter& meter, PanelState& state, float dt, gui::GuiContext& context) {
  ImDrawList& dl = *t.painter;
  const ImGuiIO& io = ImGui::GetIO();
  const bool power = params.power.value();

  // background: the small copy up to about 4 % magnification
  const bool small = io.DisplayFramebufferScale.x * t.scale <= kSmallBackgroundMaxPixelsPerMm;
  dl.AddImage(small ? skin.bg_small : skin.bg, t.point(0, 0), t.point(kPanelWidthMm, kPanelHeightMm));

  // faders
  const auto& faders = fader_table();
  for (std::size_t j = 0; j < faders.size(); ++j) draw_fader(faders[j], j, t, panel_id, params, state, context);

  // A gesture whose fader was not dragged during a whole frame lost its drag end.
  if (state.drag_state == DragState::Stale) {
    context.end_edit(*find_band_param(params, faders[state.drag_index].id).param);
    state.drag_state = DragState::Idle;
  } else if (state.drag_state == DragState::Active) {
    state.drag_state = DragState::Stale;
  }

  // equalizer buttons
  const auto& buttons = channel_button_table();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const ChannelButtonSpec& b = buttons[i];
    // In link mode both buttons show and toggle the left channel's switch.
    const framework::BoolParam& eq_on = eq_switch(params, b.channel);
    const ImGuiID id = ImHashData(&i, sizeof i, salted(panel_id, "eq-button"));
    const gui::Response r = gui::sense(id, t.point(b.x - 0.4f, b.y - 0.4f), t.point(b.x + b.width + 0.4f, b.y + b.height + 0.4f));
    const bool on = eq_on.value();
    dl.AddImage(on ? skin.bypass_on : skin.bypass_off, t.point(b.x - 0.5f, b.y - 1.4f),
                t.point(b.x + b.width + 0.5f, b.y + b.height + 1.7f));
    if (r.hovered) {
      dl.AddRect(t.point(b.x - 0.3f, b.y - 0.3f), t.point(b.x + b.width + 0.3f, b.y + b.height + 0.3f),
                 gui::premultiplied(196, 196, 196, 140), gui::corner_radius(0.4f * t.scale), 0,
                 gui::stroke_width(0.25f * t.scale));
      gui::draw_centered_text(t, b.x + b.width / 2, b.y + b.height + 2.6f, on ? "EQ ON" : "EQ OFF — bypassed", 2.2f,
                              gui::premultiplied(225, 225, 225));
    }
    if (r.clicked) gui::toggle_bool_param(context, eq_on);
  }

  // power switch
  {
    // The area that reacts to the mouse and the picture have separate rectangles, so either can
    // move without the other.
    const PanelRect& a = kPowerResponse;
    const PanelRect& p = kPowerPicture;
    const gui::Response r = gui::sense(salted(panel_id, "power"), t.point(a.x, a.y), t.point(a.x + a.width, a.y + a.height));
    dl.AddImage(power ? skin.link_on : skin.link_off, t.point(p.x - 0.8f, p.y - 0.8f),
                t.point(p.x + p.width + 0.8f, p.y + p.height + 0.8f));
    if (r.hovered)
      dl.AddRect(t.point(p.x - 0.3f, p.y - 0.3f), t.point(p.x + p.width + 0.3f, p.y + p.height + 0.3f),
                 gui::premultiplied(182, 182, 182, 120), gui::corner_radius(1.225f * t.scale), 0,
                 gui::stroke_width(0.2f * t.scale));
    if (r.clicked) gui::toggle_bool_param(context, params.power);
  }

  if (!stereo(params)) {
    ImFont* font = gui::find_font("teko-semi");
    gui::draw_centered_text(t, kLinkLabelCentre.x, kLinkLabelCentre.y, "LINK  L = R", 2.9f,
                            gui::premultiplied(200, 200, 200), font);
  }

  // overload LEDs: each flag is taken once; a lit LED holds for 0.15 s
  const ImTextureID leds[2] = {skin.led_l, skin.led_r};
  for (int ch = 0; ch < 2; ++ch) {
    // The flag is taken with the power off too, so an old overload does not light the LED when
    // power returns.
    const float flag = meter.take(ch);
    float& hold = state.led_hold[static_cast<std::size_t>(ch)];
    // With frames 0.033 s apart, hold runs 0.15, 0.117, 0.084, 0.051, 0.018, 0, so one flag lights
    // the LED for five frames.
    hold = flag >= 1.0f ? kLedHoldSeconds : std::max(hold - dt, 0.0f);
    if (power && (flag >= 1.0f || hold > 0.0f)) {
      const PanelPoint c = kLedCentre[ch];
      dl.AddImage(leds[ch], t.centred_min(c.x, c.y, kLedSide, kLedSide), t.centred_max(c.x, c.y, kLedSide, kLedSide));
    }
  }

  // logo hotspot
  const PanelRect& l = kLogoHotspot;
  const gui::Response logo = gui::sense(salted(panel_id, "logo"), t.point(l.x, l.y), t.point(l.x + l.width, l.y + l.height));
  if (logo.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    gui::draw_centered_text(t, kLogoTextCentre.x, kLogoTextCentre.y, std::string("v") + product::kVersion, 2.4f,
                            gui::premultiplied(200, 200, 200));
  }
  // Opening the about panel is left to the caller, which gets true in the frame of the click.
  return logo.clicked;
}

}  // namespace mrq
