#pragma once
// A panel at a known place and scale in a toolkit context without a window.
#include <memory>

#include <gtest/gtest.h>

#include "gui_testing/headless.hpp"
#include "mrq/led_meter.hpp"
#include "mrq/params.hpp"
#include "panel/panel.hpp"

namespace mrq::testing {

// Textures 1 .. 8 in PanelSkin order.
inline PanelSkin fake_skin() {
  using gui_testing::texture_id;
  return {texture_id(1), texture_id(2), texture_id(3), texture_id(4),
          texture_id(5), texture_id(6), texture_id(7), texture_id(8)};
}

// Whether a draw command of the last frame used the texture.
inline bool drew_texture(ImTextureID texture) {
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer)
      if (cmd.TextureId == texture && cmd.ElemCount > 0) return true;
  return false;
}

class PanelFixture : public ::testing::Test {
 protected:
  // Whole points for the places the tests press (the toolkit floors pointer positions).
  static constexpr float kScale = 4.0f;  // points per mm
  const ImVec2 origin{10.0f, 20.0f};

  // The screen point of a panel point.
  ImVec2 at(float x, float y) const { return {origin.x + kScale * x, origin.y + kScale * y}; }

  // One frame drawing the panel; returns whether the logo was clicked.
  bool frame(float dt = 1.0f / 60.0f) {
    bool logo = false;
    ui.window_frame([&] {
      const gui::PanelTransform t{ImGui::GetWindowDrawList(), origin, kScale};
      logo = draw_panel(skin, t, ImGui::GetID("panel"), *params, meter, state, dt, context);
    });
    return logo;
  }
  // Press, then release, at a point (two frames).
  bool click(ImVec2 p) {
    ui.pointer(p, true);
    bool logo = frame();
    ui.pointer(p, false);
    logo |= frame();
    return logo;
  }

  gui_testing::Headless ui{ImVec2(1500, 300)};
  std::shared_ptr<EqParams> params = default_params();
  LedMeter meter;
  PanelState state;
  gui_testing::RecordingContext context;
  PanelSkin skin = fake_skin();
};

}  // namespace mrq::testing
