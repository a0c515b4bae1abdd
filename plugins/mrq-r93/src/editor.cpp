// The editor: for now a stand-in for the panel, drawn with the kit's fonts,
// that keeps the keyboard capture in step as the real frame will.
#include <imgui.h>

#include "gui-x11/imgui_editor.hpp"
#include "gui-x11/keyboard_capture.hpp"
#include "gui-x11/fonts.hpp"
#include "mrq/plugin.hpp"

namespace mrq {
namespace {

constexpr float kFontPixels = 16.0f;

class StandInContent final : public gui::EditorContent {
 public:
  // Fonts rasterised for the window's pixels, drawn at their size in points.
  void build(ImGuiContext& context, float scale) override {
    gui_kit::install_fonts(context, kFontPixels * scale);
    ImGui::GetIO().FontGlobalScale = 1.0f / scale;
  }
  void draw_frame(ImGuiContext& context, framework::GuiContext& gui, float scale) override {
    capture_.frame(ImGui::GetIO().WantCaptureKeyboard);
    size_text_.draw_frame(context, gui, scale);
  }

 private:
  gui::CaptureFollower capture_;
  gui::SizeText size_text_;
};

}  // namespace

std::unique_ptr<framework::Editor> EqualizerPlugin::create_editor() {
  return std::make_unique<gui::ImGuiEditor>(params_->editor_state, std::make_shared<StandInContent>());
}

}  // namespace mrq
