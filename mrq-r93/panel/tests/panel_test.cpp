/*
 * Checks the panel from both ends: the fader table, colours and id lookup are compared with
 * numbers directly, and the rest is driven through the toolkit without a window. Those tests set a
 * pointer, wheel or modifier state and then draw a frame, because input takes effect only when the
 * panel is drawn. Results are read from the parameters, from the recorded host events (b for
 * begin, s for set, e for end) and from the draw data of the last frame. Positions are in panel
 * millimetres, turned into screen points by the fixture.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "panel/panel.hpp"
#include "panel_fixture.hpp"

namespace mrq {
namespace {

using testing::drew_texture;
using testing::PanelFixture;

TEST(FaderTable, BandPositionsAreAnOctaveGridRoundedToMicrons) {
  const auto& table = fader_table();
  // Rows 0 to 9 run from band 10 down to band 1 on the left, rows 12 to 21 from band 1 up to band
  // 10 on the right. Column k = 1 lies at 24.2 + 98/9 = 35.089 mm, its right twin at 235.089 mm.
  for (std::size_t k = 0; k < 10; ++k) {
    const float left = std::round((24.2f + static_cast<float>(k) * 98.0f / 9.0f) * 1000.0f) / 1000.0f;
    EXPECT_NEAR(table[k].x, left, 1e-4) << k;
    EXPECT_NEAR(table[12 + k].x, left + 200.0f, 1e-4) << k;
  }
  EXPECT_EQ(table[0].id, "l_band_10");
  EXPECT_EQ(table[9].id, "l_band_1");
  EXPECT_EQ(table[10].id, "l_level");
  EXPECT_FLOAT_EQ(table[10].x, 134.2f);
  EXPECT_EQ(table[11].id, "r_level");
  EXPECT_FLOAT_EQ(table[11].x, 212.2f);
  EXPECT_EQ(table[21].id, "r_band_10");
  for (const FaderSpec& f : table) {
    EXPECT_FLOAT_EQ(f.y, 11.3f);
    EXPECT_FLOAT_EQ(f.width, 1.6f);
    EXPECT_FLOAT_EQ(f.travel, 36.4f);
    EXPECT_EQ(f.colour, f.id.ends_with("level") ? "red" : "grey");
    // The cap's centre stops 1.7 mm short of either end of the travel: 11.3 + 1.7 = 13.0 at full
    // value and 13.0 + 33.0 = 46.0 at zero, so 36.4 mm of travel leave 33 mm of range.
    const FaderGeometry g = fader_geometry(f);
    EXPECT_NEAR(g.range, 33.0f, 1e-5);
    EXPECT_FLOAT_EQ(g.cx, f.x + 0.8f);
    EXPECT_NEAR(g.cap_y(1.0f), 13.0f, 1e-5);
    EXPECT_NEAR(g.cap_y(0.0f), 46.0f, 1e-5);
  }
}

TEST(FaderColour, DimmedHalvesTheChannelsAtAlpha128) {
  EXPECT_EQ(fader_colour("grey", false), (Rgba8{230, 229, 224, 255}));
  EXPECT_EQ(fader_colour("red", false), (Rgba8{232, 42, 36, 255}));
  EXPECT_EQ(fader_colour("grey", true), (Rgba8{115, 115, 112, 128}));
  EXPECT_EQ(fader_colour("red", true), (Rgba8{116, 21, 18, 128}));
  // A colour name the function does not know falls back to grey.
  EXPECT_EQ(fader_colour("blue", false), (Rgba8{230, 229, 224, 255}));
}

TEST(FindBandParam, MapsIdsToChannelsBandsAndLevels) {
  auto params = default_params();
  struct Case {
    std::string id;
    bool is_right;
    const framework::FloatParam* stereo;
    const framework::FloatParam* link;
  };
  // Only a whole number from 1 to 10 selects a band, a leading plus included. Zero, 11, trailing
  // letters, a minus sign and a number too long for an integer all fall back to the level of the
  // channel that the prefix names.
  const Case cases[] = {
      {"l_band_1", false, &params->l.band[0], &params->l.band[0]},
      {"l_band_10", false, &params->l.band[9], &params->l.band[9]},
      {"r_band_3", true, &params->r.band[2], &params->l.band[2]},
      {"r_level", true, &params->r.level, &params->l.level},
      {"l_band_+3", false, &params->l.band[2], &params->l.band[2]},
      {"l_band_0", false, &params->l.level, &params->l.level},
      {"r_band_11", true, &params->r.level, &params->l.level},
      {"l_band_", false, &params->l.level, &params->l.level},
      {"l_band_3x", false, &params->l.level, &params->l.level},
      {"l_band_-3", false, &params->l.level, &params->l.level},
      {"l_band_99999999999999999999999", false, &params->l.level, &params->l.level},
      {"band_2", false, &params->l.band[1], &params->l.band[1]},
      {"x_band_2", false, &params->l.level, &params->l.level},
  };
  // In Link both channels resolve to the left parameters, while is_right still tells which side
  // the id belongs to.
  for (const bool stereo : {true, false}) {
    params->mode.set_plain(stereo ? 1.0 : 0.0);
    for (const Case& c : cases) {
      const BandParam b = find_band_param(*params, c.id);
      EXPECT_EQ(b.is_right, c.is_right) << c.id;
      EXPECT_EQ(b.param, stereo ? c.stereo : c.link) << c.id << " stereo " << stereo;
    }
  }
}

class PanelTest : public PanelFixture {
 protected:
  // Stereo lets the right controls reach their own parameters; the Link test changes the mode
  // itself.
  void SetUp() override {
    params->mode.set_plain(1.0);  // Stereo
    frame();                      // the toolkit learns the windows
  }
  // Screen point of fader row j's cap centre at its present value.
  ImVec2 cap(std::size_t j) const {
    // The value is read at the time of the call, so a test that keeps pressing one spot must store
    // the point before the fader moves.
    const FaderSpec& f = fader_table()[j];
    const FaderGeometry g = fader_geometry(f);
    return at(g.cx, g.cap_y(find_band_param(*params, f.id).param->normalized()));
  }
  int count(char kind) const {
    int n = 0;
    for (const auto& e : context.events) n += e.kind == kind;
    return n;
  }
};

TEST_F(PanelTest, CapIsDrawnAtOriginPlusScaleTimesPanelPoint) {
  // Band 10 left at 0 dB (0.5): centre (25.0, 29.5) mm, 1.15 × 2.6 mm.
  frame();
  // Vertices in the cap colour and left of 30 mm belong to row 0 alone, as the next band fader is
  // centred near 35.9 mm. Their bounding box gives the cap's centre and size.
  const ImDrawList* dl = ImGui::FindWindowByName("test-area")->DrawList;
  ImVec2 lo(FLT_MAX, FLT_MAX);
  ImVec2 hi(-FLT_MAX, -FLT_MAX);
  const ImU32 cap = IM_COL32(230, 229, 224, 255);
  for (const ImDrawVert& v : dl->VtxBuffer) {
    if (v.col != cap || v.pos.x > at(30.0f, 0).x) continue;
    lo = ImVec2(std::min(lo.x, v.pos.x), std::min(lo.y, v.pos.y));
    hi = ImVec2(std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y));
  }
  // The toolkit's anti-aliasing fringe lies half a point outside.
  EXPECT_NEAR((lo.x + hi.x) / 2, at(25.0f, 0).x, 0.01);
  EXPECT_NEAR((lo.y + hi.y) / 2, at(0, 29.5f).y, 0.01);
  EXPECT_NEAR(hi.x - lo.x, 1.15f * kScale, 1.01);
  EXPECT_NEAR(hi.y - lo.y, 2.6f * kScale, 1.01);
}

TEST_F(PanelTest, DragFarFromTheCapJumpsThenFollowsAsOneGesture) {
  const auto& band = params->l.band[9];  // row 0, at 0.5
  const ImVec2 c = cap(0);
  // 5 mm below the cap is too far to grab it, so the press sets the value under the pointer: 0.5 -
  // 5/33 = 0.348.
  const ImVec2 press(c.x, c.y + 5.0f * kScale);
  ui.pointer(press, true);
  frame();
  ASSERT_EQ(context.kinds(), "bs");
  EXPECT_EQ(context.events[0].param, &band);
  EXPECT_NEAR(context.last_set(), 0.5 - 5.0 / 33.0, 1e-5);
  EXPECT_EQ(state.drag_state, DragState::Stale);
  // 33 mm × 0.25 upwards raises it by 0.25, held still keeps setting it
  ui.pointer(ImVec2(press.x, press.y - 0.25f * 33.0f * kScale), true);
  frame();
  EXPECT_NEAR(context.last_set(), 0.75 - 5.0 / 33.0, 1e-5);
  frame();
  EXPECT_EQ(context.kinds(), "bsss");
  ui.pointer(ImVec2(press.x, press.y - 0.25f * 33.0f * kScale), false);
  // The release adds the end of the gesture but no further set, and the value of the last held
  // frame stays.
  frame();
  frame();
  EXPECT_EQ(context.kinds(), "bssse");
  EXPECT_EQ(state.drag_state, DragState::Idle);
  EXPECT_NEAR(band.normalized(), 0.75 - 5.0 / 33.0, 1e-5);
}

TEST_F(PanelTest, DragNearTheCapGrabsItAndMovesByPointerTravel) {
  const auto& band = params->r.band[0];  // row 12
  const ImVec2 c = cap(12);
  const auto to = [&](float mm_from_cap, bool down) { ui.pointer(ImVec2(c.x, c.y + mm_from_cap * kScale), down); };
  // 1.75 mm is outside the drawn cap, whose half height is 1.3 mm, yet still close enough to grab.
  // The value must not jump, so only a begin is recorded.
  to(1.75f, true);
  frame();
  EXPECT_EQ(context.kinds(), "b");  // grabbed where it is
  // 33 mm of travel moves it by exactly one (clamped at the top)
  to(1.75f - 16.5f, true);
  frame();
  EXPECT_NEAR(band.normalized(), 1.0, 1e-6);
  // The pointer goes 23.5 mm further than the top. That surplus is not stored: the next downward
  // move lowers the value at once, without winding it back first.
  to(1.75f - 40.0f, true);
  frame();
  EXPECT_FLOAT_EQ(band.normalized(), 1.0f);
  // with Shift a whole range moves it by 0.1
  ui.shift(true);
  to(1.75f - 40.0f + 33.0f, true);
  frame();
  EXPECT_NEAR(band.normalized(), 0.9, 1e-6);
  ui.shift(false);
  to(0.0f, false);
  frame();
  EXPECT_EQ(count('b'), 1);
  EXPECT_EQ(count('e'), 1);
  EXPECT_EQ(context.events.back().kind, 'e');
}

TEST_F(PanelTest, DragOverridesAutomationWithItsOwnValue) {
  auto& band = params->l.band[9];
  const ImVec2 c = cap(0);
  ui.pointer(c, true);
  frame();
  band.set_normalized(0.9);  // the host moves it during the drag
  frame();
  // A held drag writes its value on every frame, even with the pointer at rest, so the 0.9 lasts
  // only until the next frame.
  EXPECT_NEAR(band.normalized(), 0.5, 1e-6);
  ui.pointer(c, false);
  frame();
}

TEST_F(PanelTest, GestureThatLosesItsFaderIsClosedOnce) {
  // The press lies on the cap, so the gesture begins without a set.
  ui.pointer(cap(3), true);
  frame();
  ui.frame([] {});  // a frame without the panel: the toolkit forgets the active fader
  // The first frame with the panel back finds the gesture open without an active fader and ends
  // it. The button is still down, but neither the second frame nor the later release may begin or
  // end another gesture.
  frame();
  frame();
  EXPECT_EQ(context.kinds(), "be");
  EXPECT_EQ(state.drag_state, DragState::Idle);
  ui.pointer(cap(3), false);
  frame();
  EXPECT_EQ(context.kinds(), "be");
}

TEST_F(PanelTest, DoubleClickAndCtrlClickResetToTheDefault) {
  auto& level = params->r.level;  // row 11
  level.set_normalized(0.9);
  auto& band = params->l.band[4];  // row 5
  band.set_normalized(0.2);
  const ImVec2 c = cap(11);
  click(c);
  // Drops the events of the first click so that only the second is judged. The reset is one
  // complete gesture: begin, set, end.
  context.clear();
  click(c);  // within the double-click time
  EXPECT_EQ(context.kinds(), "bse");
  EXPECT_NEAR(level.normalized(), kDefaultLevel, 1e-6);

  context.clear();
  ui.ctrl(true);
  click(cap(5));
  ui.ctrl(false);
  EXPECT_EQ(context.kinds(), "bse");
  EXPECT_FLOAT_EQ(band.normalized(), 0.5f);
}

TEST_F(PanelTest, WheelStepsCarryTheirRemainder) {
  auto& band = params->l.band[0];  // row 9
  // The pointer hovers 10 mm below the cap, since the wheel works on the whole fader and not just
  // on the cap.
  ui.pointer(ImVec2(cap(9).x, cap(9).y + 10.0f * kScale), false);
  frame();
  // A step takes 40 points and moves the value by 0.02. 100 points make two steps, 0.5 to 0.54,
  // and leave 20 points over.
  ui.wheel(2.5f);  // 100 points
  frame();
  EXPECT_EQ(context.kinds(), "bse");
  EXPECT_NEAR(band.normalized(), 0.54, 1e-6);
  ui.wheel(0.5f);  // the remaining 20 complete a step
  frame();
  EXPECT_NEAR(band.normalized(), 0.56, 1e-6);
  ui.shift(true);
  // With Shift a step is a tenth as large: 40 points down lower the value by 0.002, from 0.56 to
  // 0.558.
  ui.wheel(-1.0f);
  frame();
  ui.shift(false);
  EXPECT_NEAR(band.normalized(), 0.558, 1e-6);
  EXPECT_EQ(context.kinds(), "bsebsebse");
}

TEST_F(PanelTest, LinkModeMovesTheLeftChannelFromTheRightControls) {
  params->mode.set_plain(0.0);  // Link
  const ImVec2 c = cap(14);     // r_band_3
  ui.pointer(ImVec2(c.x, c.y - 10.0f * kScale), true);
  frame();
  ui.pointer(ImVec2(c.x, c.y - 10.0f * kScale), false);
  frame();
  EXPECT_EQ(context.events[0].param, &params->l.band[2]);
  // The press 10 mm above the cap jumps to 0.5 + 10/33 = 0.803 in the left parameter; the right
  // one keeps its value for a return to Stereo.
  EXPECT_NEAR(params->l.band[2].normalized(), 0.5 + 10.0 / 33.0, 1e-5);
  EXPECT_FLOAT_EQ(params->r.band[2].normalized(), 0.5f);

  const ChannelButtonSpec& r = channel_button_table()[1];
  context.clear();
  // The right button also switches the left channel in Link, and the right switch stays on.
  click(at(r.x + 1, r.y + 1));
  EXPECT_EQ(context.kinds(), "bse");
  EXPECT_EQ(context.events[0].param, &params->l.eq_on);
  EXPECT_FALSE(params->l.eq_on.value());
  EXPECT_TRUE(params->r.eq_on.value());
}

TEST_F(PanelTest, ButtonsSwitchAndLogo) {
  const ChannelButtonSpec& l = channel_button_table()[0];
  click(at(l.x - 0.25f, l.y - 0.25f));  // the response reaches 0.4 mm beyond the button
  ASSERT_EQ(context.kinds(), "bse");
  EXPECT_EQ(context.events[0].param, &params->l.eq_on);
  EXPECT_DOUBLE_EQ(context.events[1].value, 0.0);
  click(at(l.x + 4, l.y + 3));
  EXPECT_TRUE(params->l.eq_on.value());

  context.clear();
  click(at(kPowerResponse.x + 0.2f, kPowerResponse.y + 0.2f));
  EXPECT_EQ(context.kinds(), "bse");
  EXPECT_FALSE(params->power.value());

  EXPECT_TRUE(click(at(kLogoHotspot.x + 1, kLogoHotspot.y + 1)));
  EXPECT_FALSE(click(at(kLogoHotspot.x - 1, kLogoHotspot.y + 1)));
}

// A hit starts a hold of 0.15 s. With frames of 0.1 s the lamp is lit on the frame of the hit,
// which takes nothing off the hold, then at 0.05 s, and is dark once the hold has been cut to
// zero.
TEST_F(PanelTest, LedsHoldForAFewFramesAndNeverLightWithPowerOff) {
  meter.left.store(1.0f);
  frame(0.1f);
  EXPECT_TRUE(drew_texture(skin.led_l));
  EXPECT_FALSE(drew_texture(skin.led_r));
  EXPECT_EQ(meter.left.load(), 0.0f);
  EXPECT_FLOAT_EQ(state.led_hold[0], 0.15f);
  frame(0.1f);  // 0.05 s left
  EXPECT_TRUE(drew_texture(skin.led_l));
  frame(0.1f);
  EXPECT_FALSE(drew_texture(skin.led_l));
  EXPECT_EQ(state.led_hold[0], 0.0f);

  params->power.set_plain(0.0);
  // With the power off the meter is still emptied and the hold still starts; only the drawing is
  // left out.
  meter.right.store(1.0f);
  frame(0.1f);
  EXPECT_FALSE(drew_texture(skin.led_r));
  EXPECT_EQ(meter.right.load(), 0.0f);
  EXPECT_FLOAT_EQ(state.led_hold[1], 0.15f);
}

TEST_F(PanelTest, SmallBackgroundUpToFourPercentMagnification) {
  frame();
  EXPECT_TRUE(drew_texture(skin.bg));  // 4 pixels per mm
  EXPECT_FALSE(drew_texture(skin.bg_small));
  // Puts the horizontal scale exactly on the limit, which still counts as small. The vertical
  // scale stays at 1, so the horizontal one decides.
  ImGui::GetIO().DisplayFramebufferScale = ImVec2(kSmallBackgroundMaxPixelsPerMm / kScale, 1);
  frame();
  EXPECT_TRUE(drew_texture(skin.bg_small));
  EXPECT_FALSE(drew_texture(skin.bg));
  ImGui::GetIO().DisplayFramebufferScale = ImVec2(0.5f, 0.5f);
  frame();
  EXPECT_TRUE(drew_texture(skin.bg_small));
}

TEST_F(PanelTest, EqButtonPictureFollowsTheSwitch) {
  frame();
  EXPECT_TRUE(drew_texture(skin.bypass_on));
  EXPECT_FALSE(drew_texture(skin.bypass_off));
  EXPECT_TRUE(drew_texture(skin.link_on));
  // One channel on and one off must show both button pictures in the same frame. The mode is not
  // touched, so link_off appears through these two switches alone.
  params->r.eq_on.set_plain(0.0);
  params->power.set_plain(0.0);
  frame();
  EXPECT_TRUE(drew_texture(skin.bypass_on));
  EXPECT_TRUE(drew_texture(skin.bypass_off));
  EXPECT_TRUE(drew_texture(skin.link_off));
}

}  // namespace
}  // namespace mrq
