// The editor: the product's editor frame (panel, settings menu, About
// panel) in the window layer's window, with the window layer as its shell.
#include <imgui.h>

#include <chrono>
#include <optional>

#include "gui-x11/imgui_editor.hpp"
#include "gui-x11/kit_shell.hpp"
#include "mrq/plugin.hpp"
#include "mrq/presets.hpp"
#include "mrq_common/gui_presets/preset_bar.hpp"
#include "mrq_common/gui_presets/preset_browser.hpp"
#include "panel/editor.hpp"

namespace mrq {
namespace {

// The preset bar's edits go through the framework's GUI context as one
// begin / set / end gesture per parameter.
class GuiPresetHost final : public mrq_common::gui::PresetHost {
 public:
  explicit GuiPresetHost(framework::GuiContext& gui) : gui_(gui) {}
  framework::SavedState current_state() override { return gui_.current_state(); }
  void begin_edit(const framework::ParamEntry& p) override { gui_.begin_edit(*p.param); }
  void set_normalised(const framework::ParamEntry& p, float v) override { gui_.set_normalized(*p.param, v); }
  void end_edit(const framework::ParamEntry& p) override { gui_.end_edit(*p.param); }

 private:
  framework::GuiContext& gui_;
};

class PanelContent final : public gui::EditorContent {
 public:
  explicit PanelContent(EditorRefs refs)
      : refs_(std::move(refs)), params_list_(refs_.params->list_params()),
        browser_(mrq_common::gui::new_preset_browser(preset_info())) {}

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
    GuiPresetHost host(gui);
    const auto now = std::chrono::steady_clock::now();
    mrq_common::gui::sync_selection(browser_, *refs_.params->selected, host, now);
    editor_update(*shell_, kit, state_, refs_, [&] {
      mrq_common::gui::preset_bar(browser_, host, mrq_common::gui::kPresetStatusColour, params_list_, now);
    });
    mrq_common::gui::store_selection(browser_, *refs_.params->selected);
  }

 private:
  EditorRefs refs_;
  framework::ParamList params_list_;
  mrq_common::gui::PresetBrowser browser_;
  EditorState state_;  // survives closing and reopening the window
  std::optional<gui::WindowShell> shell_;
};

}  // namespace

std::unique_ptr<framework::Editor> EqualizerPlugin::create_editor() {
  auto content = std::make_shared<PanelContent>(EditorRefs{params_, params_->editor_state, meter_});
  return std::make_unique<gui::ImGuiEditor>(params_->editor_state, std::move(content));
}

}  // namespace mrq
