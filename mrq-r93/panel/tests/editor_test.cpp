/*
 * Checks the menu logic on its own and the whole editor in headless ImGui frames. The MenuActions
 * fixture runs actions against default parameters and a context that records each edit as events,
 * while EditorFrame feeds mouse input to editor_update and looks at the resulting state, textures
 * and windows. Positions and sizes are written out as numbers for the 1315 by 250 window, so a
 * change of layout has to be followed here.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "gui_testing/headless.hpp"
#include "panel/editor.hpp"
#include "panel/menu.hpp"
#include "panel/skin.hpp"

namespace mrq {
namespace {

TEST(ScaleWindowSize, RequestsTheTwoEditorSizes) {
  EXPECT_EQ(scale_window_size(0.8f), (framework::WindowSize{1052, 206}));
  EXPECT_EQ(scale_window_size(1.0f), (framework::WindowSize{1315, 250}));
  // Out-of-range factors must end at the limits of the unsigned type, since converting such a
  // float directly would be undefined behaviour.
  EXPECT_EQ(scale_window_size(-1.0f).width, 0u);
  EXPECT_EQ(scale_window_size(std::numeric_limits<float>::quiet_NaN()).width, 0u);
  EXPECT_EQ(scale_window_size(1e30f).width, std::numeric_limits<std::uint32_t>::max());
}

TEST(BuildMenu, SectionsLabelsAndMarks) {
  auto params = default_params();
  const Menu menu = build_menu(*params, 1315);
  const char* titles[] = {"SCALE", "OVERSAMPLING", "TRAFO", "SATURATION dB", "MODE", "ZEL"};
  for (std::size_t i = 0; i < menu.size(); ++i) EXPECT_EQ(menu[i].title, titles[i]);
  EXPECT_EQ(menu[0].items[0].label, "80");
  EXPECT_EQ(menu[0].items[1].label, "100");
  EXPECT_EQ(menu[1].items[1].label, "2x");
  EXPECT_EQ(menu[1].items[2].label, "4x");
  EXPECT_EQ(menu[3].items[0].label, "-12");
  EXPECT_EQ(menu[3].items[4].label, "+18");
  EXPECT_EQ(menu[5].items[0].label, "ABOUT");
  // The sweep crosses both marked ranges and the gap between them, so it pins the tolerance at 2
  // on either side.
  for (std::uint32_t w = 1045; w < 1325; ++w) {
    const Menu m = build_menu(*params, w);
    EXPECT_EQ(m[0].items[0].checked, w >= 1050 && w <= 1054) << w;
    EXPECT_EQ(m[0].items[1].checked, w >= 1313 && w <= 1317) << w;
  }
  params->xsat.set_plain(0);
  EXPECT_TRUE(build_menu(*params, 1315)[3].items[0].checked);
  params->xsat.set_plain(3);
  EXPECT_TRUE(build_menu(*params, 1315)[3].items[3].checked);
  // Index 3 must move the mark, not add a second one.
  EXPECT_FALSE(build_menu(*params, 1315)[3].items[0].checked);
}

class MenuActions : public ::testing::Test {
 protected:
  std::shared_ptr<EqParams> params = default_params();
  gui_testing::RecordingContext context;
  ActionResult run(const MenuAction& a) { return carry_out(a, *params, *params->editor_state, context); }
};

// Each action is built from the current value, so whatever the defaults are, no event may be
// recorded. The results also pin which choices keep the menu open.
TEST_F(MenuActions, ChoosingWhatIsSetEditsNothing) {
  const auto os = params->os.value();
  EXPECT_TRUE(run(SetOversampling{os}).close_menu);
  EXPECT_FALSE(run(SetTrafo{params->xfmr.value()}).close_menu);
  EXPECT_FALSE(run(SetMode{params->mode.value() == StereoMode::Stereo}).close_menu);
  // Repeats the fallback of saturation_index, because an index outside 1..4 has to count as the
  // first item.
  EXPECT_FALSE(run(SetSaturation{params->xsat.index() >= 1 && params->xsat.index() <= 4 ? params->xsat.index() : 0})
                   .close_menu);
  EXPECT_EQ(context.kinds(), "");
}

TEST_F(MenuActions, EditsAndScale) {
  params->os.set_plain(0);
  EXPECT_TRUE(run(SetOversampling{2}).close_menu);
  // One edit is recorded as three events, "bse", which is why the event counts below are multiples
  // of 3.
  EXPECT_EQ(context.kinds(), "bse");
  EXPECT_EQ(params->os.value(), 2);
  context.clear();
  run(SetTrafo{!params->xfmr.value()});
  EXPECT_EQ(context.kinds(), "bse");
  EXPECT_EQ(run(SetScale{0.8f}).close_menu, true);
  EXPECT_EQ(params->editor_state->take_requested_size(), (framework::WindowSize{1052, 206}));
  const ActionResult about = run(OpenAbout{});
  EXPECT_TRUE(about.close_menu);
  EXPECT_TRUE(about.open_about);
}

// Starts in link mode with a changed band and the left switch off, so the copy has something to
// carry across.
TEST_F(MenuActions, StereoFromLinkCopiesTheLeftChannelFirst) {
  params->mode.set_plain(0);  // Link
  params->l.band[3].set_plain(6.0);
  params->l.eq_on.set_plain(0.0);
  run(SetMode{true});
  // Ten bands, the level, the switch and the mode make 13 edits. Edit n starts at event 3 * n, so
  // the level is at 30, the switch at 33 and the mode, which must come last, at 36.
  ASSERT_EQ(context.events.size(), 13u * 3u);
  for (std::size_t b = 0; b < kBandCount; ++b) EXPECT_EQ(context.events[3 * b].param, &params->r.band[b]);
  EXPECT_EQ(context.events[30].param, &params->r.level);
  EXPECT_EQ(context.events[33].param, &params->r.eq_on);
  EXPECT_EQ(context.events[36].param, &params->mode);
  EXPECT_FLOAT_EQ(params->r.band[3].normalized(), params->l.band[3].normalized());
  EXPECT_EQ(params->mode.value(), StereoMode::Stereo);
  // equal switches: only the eleven float edits and the mode
  context.clear();
  params->mode.set_plain(0);
  run(SetMode{true});
  EXPECT_EQ(context.events.size(), 12u * 3u);
  context.clear();
  run(SetMode{false});  // Link from Stereo: only the mode
  EXPECT_EQ(context.kinds(), "bse");
  EXPECT_EQ(context.events[0].param, &params->mode);
}

class EditorFrame : public ::testing::Test {
 protected:
  // The lambda runs inside a headless ImGui frame, and state lives on between calls, as it would
  // in an open window.
  void frame() { ui.frame([&] { editor_update(shell, context, state, refs); }); }
  // Press and release need a frame each, because ImGui compares the button with the previous frame
  // to notice a click.
  void click(ImVec2 p, int button = 0) {
    ImGui::GetIO().MousePos = p;
    ImGui::GetIO().MouseDown[button] = true;
    frame();
    ImGui::GetIO().MouseDown[button] = false;
    frame();
  }
  gui_testing::Headless ui;
  gui_testing::FakeShell shell;
  gui_testing::RecordingContext context;
  EditorState state;
  EditorRefs refs{default_params(), nullptr, std::make_shared<LedMeter>()};
  // The window is the parameters' own editor state, so it can be filled in only after refs has
  // created them.
  void SetUp() override { refs.window = refs.params->editor_state; }
};

TEST_F(EditorFrame, LoadsFontsAndSkinOncePerContext) {
  frame();
  frame();
  EXPECT_EQ(shell.fonts_installed, 1);
  // Two backgrounds and six smaller pictures, still eight after the second frame. The indexes
  // below rely on the order in which load_skin registers them.
  ASSERT_EQ(shell.textures.size(), 8u);
  EXPECT_EQ(shell.textures[0].name, "mrqr93-bg");
  EXPECT_EQ(shell.textures[0].width, kBackgroundWidth);
  EXPECT_EQ(shell.textures[0].height, kBackgroundHeight);
  EXPECT_EQ(shell.textures[1].name, "mrqr93-bg-s");
  EXPECT_EQ(shell.textures[1].width, kSmallBackgroundWidth);
  EXPECT_EQ(shell.textures[1].height, kSmallBackgroundHeight);
  const char* names[] = {"mrqr93-bypass-off", "mrqr93-bypass-on", "mrqr93-link-on",
                         "mrqr93-link-off",   "mrqr93-led-l",     "mrqr93-led-r"};
  const std::uint32_t sizes[][2] = {{113, 96}, {113, 96}, {71, 46}, {71, 46}, {102, 102}, {102, 102}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(shell.textures[2 + i].name, names[i]);
    EXPECT_EQ(shell.textures[2 + i].width, sizes[i][0]);
    EXPECT_EQ(shell.textures[2 + i].height, sizes[i][1]);
  }
  EXPECT_EQ(shell.repaints.back(), 0.033);
  // Building again must load everything a second time, hence 2 font installs and 16 textures.
  editor_build(state);  // the window opened again
  frame();
  EXPECT_EQ(shell.fonts_installed, 2);
  EXPECT_EQ(shell.textures.size(), 16u);
}

TEST_F(EditorFrame, RightClickOpensTheMenuInsideTheWindow) {
  frame();
  click(ImVec2(600, 120), 1);
  ASSERT_TRUE(state.menu_at.has_value());
  EXPECT_EQ(state.menu_at->x, 600);
  // The menu window is looked up after one more frame, once it has been laid out.
  frame();
  const ImGuiWindow* menu = ImGui::FindWindowByName(kMenuWindowName);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->Pos.x, 600);
  // near the bottom-right corner it moves inside with 2 points to spare
  click(ImVec2(1300, 240), 1);
  frame();
  // The state keeps the clicked point; just the drawn window is shifted to fit.
  EXPECT_EQ(state.menu_at->x, 1300);
  // (the toolkit floors a window's position; the menu itself is drawn at the exact place)
  EXPECT_NEAR(menu->Pos.x + menu->Size.x, 1315 - 2, 1.0);
  // The bottom edge is expected at 248, within a point because of the rounding.
  EXPECT_NEAR(menu->Pos.y + menu->Size.y, 250 - 2, 1.0);
  // a primary click outside closes it
  click(ImVec2(20, 60));
  EXPECT_FALSE(state.menu_at.has_value());
  // a right click on the top bar does not open it
  click(ImVec2(600, 10), 1);
  EXPECT_FALSE(state.menu_at.has_value());
}

TEST_F(EditorFrame, LogoClickOpensTheAboutPanelFromTheNextFrame) {
  frame();
  // the panel fills the area below the top bar: N = min(1299/348, 204/58.025)
  const float n = std::fmin(1299.0f / 348.0f, 204.0f / 58.025f);
  // The spare width is split evenly, giving an origin near (45.8, 38).
  const ImVec2 origin(8 + (1299 - n * 348) / 2, 38 + (204 - n * 58.025f) / 2);
  // The panel point (170, 10) mm lands at about (644, 74), rounded up to whole points.
  const ImVec2 logo(std::ceil(origin.x + n * 170), std::ceil(origin.y + n * 10));
  click(logo);
  EXPECT_TRUE(state.about_open);
  EXPECT_FALSE(state.about_requested);
  // With the about panel open, a click at the same spot has to close it and not open it again.
  click(logo);
  EXPECT_FALSE(state.about_open);
}

}  // namespace
}  // namespace mrq
