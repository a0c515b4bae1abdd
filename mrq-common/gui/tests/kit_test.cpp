/*
 * Checks the drawing helpers by worked values and the widgets by simulated pointer input. The
 * helper tests call one function each, with made-up pictures and a fake shell in place of real
 * textures. The widget tests run whole toolkit frames: set the pointer, wheel or Shift, run a
 * frame, then look at the parameter and the recorded edits. Their frames build on each other,
 * because a drag, a wheel remainder and the pointer position carry over to the next one.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "gui/about.hpp"
#include "gui/painters.hpp"
#include "gui/textures.hpp"
#include "gui/transform.hpp"
#include "gui/widgets.hpp"
#include "gui_testing/headless.hpp"

namespace gui {
namespace {

// The sheet has 15 frames to a row and 201 in all: 0.5 is frame 100 = 6 × 15 + 10. Values outside
// 0 to 1 are clamped, and NaN takes frame 0.
TEST(KnobCell, FramesOfTheSheet) {
  struct Case {
    float value;
    int frame, column, row;
  };
  const Case cases[] = {{0.5f, 100, 10, 6}, {0.25f, 50, 5, 3}, {-1.0f, 0, 0, 0},
                        {2.0f, 200, 5, 13}, {0.003f, 1, 1, 0}, {NAN, 0, 0, 0}};
  for (const Case& c : cases) {
    const KnobCell k = knob_cell(c.value);
    EXPECT_EQ(k.frame, c.frame) << c.value;
    EXPECT_EQ(k.column, c.column) << c.value;
    EXPECT_EQ(k.row, c.row) << c.value;
  }
}

TEST(CornerRadius, WholePointsHalvesAwayFromZeroWithinAByte) {
  EXPECT_EQ(corner_radius(0.25f * 1.5f), 0.0f);
  // 2.5 is the telling case: rounding halves to even would give 2.
  EXPECT_EQ(corner_radius(0.25f * 10.0f), 3.0f);
  EXPECT_EQ(corner_radius(-4.0f), 0.0f);
  EXPECT_EQ(corner_radius(1000.0f), 255.0f);
  EXPECT_EQ(corner_radius(NAN), 0.0f);
  EXPECT_EQ(stroke_width(0.2f * 1.5f), 1.0f);
  EXPECT_EQ(stroke_width(0.2f * 10.0f), 2.0f);
}

TEST(Premultiplied, GivesTheStraightAlphaColour) {
  EXPECT_EQ(premultiplied(0, 0, 0, 200), IM_COL32(0, 0, 0, 200));
  EXPECT_EQ(premultiplied(115, 115, 112, 128), IM_COL32(229, 229, 223, 128));
  EXPECT_EQ(premultiplied(196, 196, 196, 140), IM_COL32(255, 255, 255, 140));
  // Leaving out alpha means opaque, so the colour passes unchanged.
  EXPECT_EQ(premultiplied(10, 20, 30), IM_COL32(10, 20, 30, 255));
}

// Keep w within 256 and h within 128, or the byte ramps wrap and are no longer linear.
RgbaImage ramp(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);  // linear across
      p[1] = static_cast<std::uint8_t>(2 * y);
      p[2] = 77;
      p[3] = 255;
    }
  return image;
}

TEST(Lanczos, SameSizeCopiesAndAThirdKeepsLinesAndConstants) {
  const RgbaImage src = ramp(240, 90);
  EXPECT_EQ(lanczos3_resize(src, 240, 90).pixels, src.pixels);
  const RgbaImage out = lanczos3_resize(src, 80, 30);
  ASSERT_EQ(out.pixels.size(), 80u * 30u * 4u);
  // Away from the edges a windowed-sinc filter reproduces a linear ramp:
  // output pixel x covers source pixels 3x .. 3x + 2, centred on 3x + 1.
  for (std::uint32_t y = 5; y < 25; ++y)
    for (std::uint32_t x = 5; x < 75; ++x) {
      const std::uint8_t* p = &out.pixels[(std::size_t{y} * 80 + x) * 4];
      // At x = 5 the source centre is 16; one level of rounding error is allowed.
      EXPECT_NEAR(p[0], 3 * x + 1, 1) << x;
      EXPECT_NEAR(p[1], 2 * (3 * y + 1), 1) << y;
      EXPECT_EQ(p[2], 77);
      EXPECT_EQ(p[3], 255);
    }
}

TEST(LoadScaledTexture, CopyHeightAndScale) {
  gui_testing::FakeShell shell;
  // A PNG header naming 300 × 100.
  std::vector<std::uint8_t> png(24, 0);
  // The fake decoder reads big-endian sizes from bytes 16 to 23, so 0x012c is a width of 300 and
  // 24 bytes suffice.
  png[19] = 0x2c;
  png[18] = 0x01;
  png[23] = 100;
  const ScaledTexture t = load_scaled_texture(shell, "pic", png, 50.0f, 40);
  // The full picture is registered first and its reduced copy second: 300 × 100 at height 40
  // becomes 120 wide, and 0.8 is 40 / 50.
  ASSERT_EQ(shell.textures.size(), 2u);
  EXPECT_EQ(shell.textures[1].name, "pic-s");
  EXPECT_EQ(shell.textures[1].width, 120u);
  EXPECT_EQ(shell.textures[1].height, 40u);
  EXPECT_FLOAT_EQ(t.small_scale, 0.8f);
}

TEST(FindKnob, ExactKeysOnly) {
  KnobTextures t{{{"level", gui_testing::texture_id(1)}, {"de-sp", gui_testing::texture_id(4)}}, nullptr};
  EXPECT_EQ(find_knob(t, "de-sp"), gui_testing::texture_id(4));
  EXPECT_FALSE(find_knob(t, "Level").has_value());
  EXPECT_FALSE(find_knob(t, "mix").has_value());
}

TEST(UpperCase, AsciiAndSlovakLetters) {
  EXPECT_EQ(upper_case("Octave graphic equalizer, 10 bands"), "OCTAVE GRAPHIC EQUALIZER, 10 BANDS");
  EXPECT_EQ(upper_case("čšžľťňďáäéíóôúýŕĺ"), "ČŠŽĽŤŇĎÁÄÉÍÓÔÚÝŔĹ");
  // Signs and digits without an upper case must come through unchanged.
  EXPECT_EQ(upper_case("±15 dB · 2×"), "±15 DB · 2×");
}

class WidgetTest : public ::testing::Test {
 protected:
  static constexpr float kScale = 4.0f;
  // Call this inside a window frame, since the draw list belongs to the current window.
  PanelTransform transform() { return {ImGui::GetWindowDrawList(), ImVec2(0, 0), kScale}; }
  gui_testing::Headless ui;
  gui_testing::RecordingContext context;
};

TEST_F(WidgetTest, KnobOnAFloatMovesHalfPer100PointsAndAFifthOfThatWithShift) {
  framework::FloatParam p({.name = "x", .default_value = 0.2f, .min = 0.0f, .max = 1.0f});
  p.set_normalized(0.2);
  const auto frame = [&] {
    ui.window_frame([&] { knob_widget(transform(), 1, p, nullptr, 50, 30, 20, 8, context); });
  };
  // A frame without a press comes first, because the toolkit finds the window under the pointer
  // from the previous frame's layout.
  frame();
  ui.pointer(ImVec2(200, 120), true);
  frame();
  ui.pointer(ImVec2(200, 20), true);
  frame();
  // 100 points up at 0.005 each add 0.5 to the initial 0.2. The pointer has left the knob by then,
  // but the drag goes on.
  EXPECT_NEAR(p.normalized(), 0.7, 1e-6);
  ui.shift(true);
  ui.pointer(ImVec2(200, 120), true);
  frame();
  // With Shift the same distance back takes off a tenth as much, 0.05.
  EXPECT_NEAR(p.normalized(), 0.65, 1e-6);
  ui.shift(false);
  ui.pointer(ImVec2(200, 120), false);
  frame();
  EXPECT_EQ(context.kinds().front(), 'b');
  EXPECT_EQ(context.kinds().back(), 'e');
  // one wheel notch is 0.02; at the top nothing is opened
  context.clear();
  // The pointer still rests on the knob's centre, as the wheel works only on a hovered knob.
  ui.wheel(1.0f);
  frame();
  EXPECT_NEAR(p.normalized(), 0.67, 1e-6);
  p.set_normalized(1.0);
  context.clear();
  ui.wheel(1.0f);
  frame();
  EXPECT_EQ(context.kinds(), "");
}

TEST_F(WidgetTest, KnobOnAnIntegerStepsPer28PointsAndWheelRemainders) {
  framework::IntParam p({.name = "os", .default_value = 0, .min = 0, .max = 2});
  const auto frame = [&] {
    ui.window_frame([&] { knob_widget(transform(), 2, p, nullptr, 50, 30, 20, 8, context); });
  };
  frame();
  ui.pointer(ImVec2(200, 120), true);
  frame();
  ui.pointer(ImVec2(200, 106), true);  // 14 points: one step of the knob's full sweep of 14 points per step
  frame();
  // Two steps make the rate 1/28 per point, so 14 points move 0.5, from value 0 to 1.
  EXPECT_NEAR(context.last_set(), 0.5, 1e-6);
  ui.pointer(ImVec2(200, 106), false);
  frame();
  p.set_plain(0);
  context.clear();
  // A notch is 40 points: the first half is stored, the second completes a step, the third is
  // stored again. The events are not cleared in between, so an unchanged "bse" at the end shows
  // that the last turn opened no edit.
  for (int i = 0; i < 3; ++i) {
    ui.wheel(0.5f);  // 20 points
    frame();
    EXPECT_EQ(context.kinds(), i == 0 ? "" : "bse") << i;
  }
  EXPECT_EQ(p.value(), 1);
}

TEST_F(WidgetTest, FaderFollowsThePointerAndToggleFlips) {
  framework::FloatParam p({.name = "f", .default_value = 0.5f});
  p.set_normalized(0.0);
  framework::BoolParam b("b", false);
  const auto frame = [&] {
    ui.window_frame([&] {
      // Both widgets share one window and its storage, so their ids must differ.
      fader_widget(transform(), 3, p, nullptr, 20, 10, 40, 2, 3, context);
      toggle_button(transform(), 4, b, 60, 20, 6, 4, context);
    });
  };
  frame();
  // the cap's centre at value 0 is the bottom
  ui.pointer(ImVec2(80, 160), true);
  frame();
  // The travel of 30 units is 120 points at scale 4, exactly the way from 160 up to 40.
  ui.pointer(ImVec2(80, 40), true);  // 30 mm of travel
  frame();
  EXPECT_NEAR(p.normalized(), 1.0, 1e-6);
  ui.pointer(ImVec2(80, 40), false);
  frame();
  // The fader's drag ended a frame earlier, so this press belongs to the button; its value is
  // checked after the release.
  ui.pointer(ImVec2(60 * kScale, 20 * kScale), true);
  frame();
  ui.pointer(ImVec2(60 * kScale, 20 * kScale), false);
  frame();
  EXPECT_TRUE(b.value());
}

}  // namespace
}  // namespace gui
