/*
 * Runs a Dear ImGui user interface in a child window of the host. ImGuiEditor::open creates the
 * window and a view around it, and the view's start() sets up the toolkit context, the renderer
 * and the content, in that order. From then on on_fd and on_timer queue window events, and
 * on_timer also draws a frame while the view is visible. Toolkit and GL contexts are made current
 * for each use and put back after it, so views on one thread do not disturb each other.
 */
#include "gui-x11/imgui_editor.hpp"

#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "base/format.hpp"
#include "base/num.hpp"
#include "gui-x11/imgui_input.hpp"
#include "gui-x11/platform_window.hpp"

namespace gui {
namespace {

using Clock = std::chrono::steady_clock;

// The toolkit's context of one open window; made current around every use,
// since several editors of one process share the thread.
class ScopedContext {
 public:
  explicit ScopedContext(ImGuiContext* c) : previous_(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(c); }
  ~ScopedContext() { ImGui::SetCurrentContext(previous_); }
  // Destroys `c`; if it was the one current before the scope, none is
  // current after it, rather than a dangling one (the toolkit's allocator
  // writes its counters into the current context).
  void destroy(ImGuiContext* c) {
    ImGui::DestroyContext(c);
    if (previous_ == c) previous_ = nullptr;
  }
  ScopedContext(const ScopedContext&) = delete;
  ScopedContext& operator=(const ScopedContext&) = delete;

 private:
  ImGuiContext* previous_;
};

// One open editor window. It owns the window and the toolkit context, shares the content, and only
// refers to the framework's context, which must outlive it.
class ImGuiView final : public framework::EditorView {
 public:
  ImGuiView(std::unique_ptr<PlatformWindow> window, float scale, std::shared_ptr<EditorContent> content,
            framework::GuiContext& gui)
      : window_(std::move(window)), scale_(scale), content_(std::move(content)), gui_(gui) {}

  // Also cleans up after a start() that failed halfway: without a context there is nothing to
  // undo, and without a renderer the content was never built and is not closed.
  ~ImGuiView() override {
    if (!context_) return;
    ScopedContext scoped(context_);
    const bool current = window_->make_current();
    // The content closes first, while the toolkit context and the renderer still exist; the
    // context goes last because the renderer backend keeps its state in it.
    if (renderer_ready_) content_->close(*context_);
    if (renderer_ready_ && current) ImGui_ImplOpenGL3_Shutdown();
    scoped.destroy(context_);
    window_->release_current();
  }

  // Must succeed before any event or timer call, since it creates the context and `input_`.
  base::Status start() {
    // Creating makes the new context current when none is: the scope puts
    // back whatever was current, so no window's context outlives it there.
    ScopedContext scoped(ImGui::GetCurrentContext());
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the editor keeps no files of its own
    io.LogFilename = nullptr;
    input_.emplace(io);
    // The renderer's start and the content's build both need the GL context current.
    if (!window_->make_current()) return base::fail("cannot make the editor's GL context current");
    // GLSL 1.50 is the shading language of OpenGL 3.2.
    renderer_ready_ = ImGui_ImplOpenGL3_Init("#version 150");
    if (renderer_ready_) content_->build(*context_, scale_);
    // Released before the check below, so that the failing path gives the GL context back too.
    window_->release_current();
    if (!renderer_ready_) return base::fail("the GUI renderer does not start on this GL context");
    // Without this the first frame's time step would count from the clock's epoch.
    last_frame_ = Clock::now();
    return {};
  }

  void set_size(framework::WindowSize pixels) override { window_->set_size(pixels); }
  void show() override {
    window_->show();
    visible_ = true;
  }
  void hide() override {
    window_->hide();
    visible_ = false;
  }
  int event_fd() const noexcept override { return window_->event_fd(); }
  void on_fd() override { take_events(); }

  // A hidden window keeps taking its events but draws nothing.
  void on_timer() override {
    take_events();
    if (!visible_) return;
    ScopedContext scoped(context_);
    // On failure the frame is skipped before apply(), so the queued events wait for the next one.
    if (!window_->make_current()) return;
    ImGuiIO& io = ImGui::GetIO();
    const framework::WindowSize px = window_->size();
    // The toolkit lays out in points and the renderer multiplies back to pixels: a 1600 x 1200
    // window at scale 2 is 800 x 600 points.
    io.DisplaySize = ImVec2(static_cast<float>(px.width) / scale_, static_cast<float>(px.height) / scale_);
    io.DisplayFramebufferScale = ImVec2(scale_, scale_);
    const Clock::time_point now = Clock::now();
    // The toolkit asserts that the time step is above zero, and two ticks may read the same clock
    // value.
    io.DeltaTime = std::max(std::chrono::duration<float>(now - last_frame_).count(), 1e-4f);
    last_frame_ = now;
    input_->apply(io, scale_);

    // Comes before NewFrame, which locks the font atlas; here the content can still change fonts.
    content_->before_frame(*context_);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    content_->draw_frame(*context_, gui_, scale_);
    ImGui::Render();
    glViewport(0, 0, static_cast<GLsizei>(px.width), static_cast<GLsizei>(px.height));
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    window_->swap_buffers();
    window_->release_current();
  }

 private:
  void take_events() {
    window_->take_events([&](const WindowEvent& e) { input_->push(e); });
  }

  std::unique_ptr<PlatformWindow> window_;
  float scale_;
  std::shared_ptr<EditorContent> content_;
  framework::GuiContext& gui_;
  ImGuiContext* context_ = nullptr;
  bool renderer_ready_ = false;
  bool visible_ = false;
  // Empty until start(), because its constructor needs the IO of a context that does not exist
  // before.
  std::optional<ImGuiInput> input_;
  Clock::time_point last_frame_;
};

}  // namespace

// The size kept in the state is logical; 800 x 600 at scale 1.5 opens a window of 1200 x 900
// pixels. The window starts hidden until show() is called.
base::Result<std::unique_ptr<framework::EditorView>> ImGuiEditor::open(framework::ParentWindow parent, double scale,
                                                                      framework::GuiContext& gui) {
  const framework::WindowSize logical = window_state_->size();
  const auto pixels = [&](std::uint32_t v) {
    return base::saturating_cast<std::uint32_t>(std::round(static_cast<double>(v) * scale));
  };
  auto window = open_child_window(parent.handle, {pixels(logical.width), pixels(logical.height)});
  if (!window) return window.failure();
  auto view = std::make_unique<ImGuiView>(std::move(*window), static_cast<float>(scale), content_, gui);
  // On failure the view is destroyed on return, which takes the window and the toolkit context
  // with it.
  if (const auto s = view->start(); !s) return s.failure();
  return std::unique_ptr<framework::EditorView>(std::move(view));
}

// Covers the whole viewport with one bare window and prints its size, which is in points, not
// pixels.
void SizeText::draw_frame(ImGuiContext&, framework::GuiContext&, float) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::Begin("editor", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  const std::string text = base::format("{} x {}", viewport->Size.x, viewport->Size.y);
  ImGui::TextUnformatted(text.c_str());
  ImGui::End();
}

}  // namespace gui
