// The editor: the product's editor frame (panel, settings menu, About
// panel) in the window layer's window, with the window layer as its shell.
#include <imgui.h>

#include <optional>

#include "gui-x11/imgui_editor.hpp"
#include "gui-x11/kit_shell.hpp"
#include "mrq/plugin.hpp"
#include "panel/editor.hpp"

namespace mrq {
namespace {

class PanelContent final : public gui::EditorContent {
 public:
  explicit PanelContent(EditorRefs refs) : refs_(std::move(refs)) {}

  void build(ImGuiContext&, float scale) override {
    shell_.emplace(scale);
    editor_build(state_);
    shell_->install_fonts();
  }
  void close(ImGuiContext&) override {
    state_.skin.reset();
    shell_.reset();  // its textures go with this window's GL context
  }
  void before_frame(ImGuiContext&) override { shell_->before_frame(); }
  void draw_frame(ImGuiContext&, framework::GuiContext& gui, float) override {
    gui::KitGuiContext kit(gui);
    editor_update(*shell_, kit, state_, refs_);
  }

 private:
  EditorRefs refs_;
  EditorState state_;  // survives closing and reopening the window
  std::optional<gui::WindowShell> shell_;
};

}  // namespace

std::unique_ptr<framework::Editor> EqualizerPlugin::create_editor() {
  auto content = std::make_shared<PanelContent>(EditorRefs{params_, params_->editor_state, meter_});
  return std::make_unique<gui::ImGuiEditor>(params_->editor_state, std::move(content));
}

}  // namespace mrq
