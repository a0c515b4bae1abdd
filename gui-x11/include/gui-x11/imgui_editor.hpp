#pragma once
// The editor of a plug-in as a Dear ImGui program in a platform window: the
// framework's `Editor`, drawing an `EditorContent` once per host timer tick.
#include <imgui.h>

#include <memory>

#include "framework/editor.hpp"

namespace gui {

// What the editor shows. Everything runs on the thread that opened the window.
class EditorContent {
 public:
  virtual ~EditorContent() = default;
  // The window opened with a new GUI context, before its first frame, with
  // the window's GL context and this GUI context current (fonts and
  // textures go in here); `scale` is physical pixels per point.
  virtual void build(ImGuiContext&, float /*scale*/) {}
  // The window closes: its GL context is current for the last time, so
  // textures made in build or a frame are released here.
  virtual void close(ImGuiContext&) {}
  // Before each frame's new-frame, outside the frame.
  virtual void before_frame(ImGuiContext&) {}
  // One frame, between the toolkit's new-frame and render; `scale` is
  // physical pixels per point.
  virtual void draw_frame(ImGuiContext& context, framework::GuiContext& gui, float scale) = 0;
};

// Shows the window's size in points: a stand-in content.
class SizeText final : public EditorContent {
 public:
  void draw_frame(ImGuiContext& context, framework::GuiContext& gui, float scale) override;
};

class ImGuiEditor final : public framework::Editor {
 public:
  ImGuiEditor(std::shared_ptr<framework::EditorWindowState> window_state, std::shared_ptr<EditorContent> content)
      : window_state_(std::move(window_state)), content_(std::move(content)) {}

  framework::EditorWindowState& window_state() noexcept override { return *window_state_; }
  base::Result<std::unique_ptr<framework::EditorView>> open(framework::ParentWindow parent, double scale,
                                                            framework::GuiContext& gui) override;

 private:
  std::shared_ptr<framework::EditorWindowState> window_state_;
  std::shared_ptr<EditorContent> content_;
};

}  // namespace gui
