#pragma once
// A toolkit context without a window: the default font atlas, a display of a
// given size, pointer and modifier input set before each frame, and a fake
// GUI context and shell that record what the editor asks of them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "framework/param.hpp"
#include "gui/gui_context.hpp"
#include "gui/shell.hpp"

namespace gui_testing {

class Headless {
 public:
  explicit Headless(ImVec2 display = {1315, 250}) {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~Headless() { ImGui::DestroyContext(context_); }
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  ImGuiContext* context() const { return context_; }

  // Pointer state for the next frame.
  void pointer(ImVec2 pos, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    io.MouseDown[0] = down;
  }
  void secondary(bool down) { ImGui::GetIO().MouseDown[1] = down; }
  void no_pointer() { ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX); }
  void wheel(float notches) { ImGui::GetIO().MouseWheel = notches; }
  void shift(bool on) { ImGui::GetIO().KeyShift = on; }
  void ctrl(bool on) { ImGui::GetIO().KeyCtrl = on; }

  // One frame: NewFrame, `body`, Render. The wheel applies to one frame only.
  void frame(const std::function<void()>& body) {
    ImGui::NewFrame();
    body();
    ImGui::Render();
    ImGui::GetIO().MouseWheel = 0.0f;
  }

  // One frame whose body runs inside a full-screen window without padding.
  void window_frame(const std::function<void()>& body) {
    frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("test-area", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::PopStyleVar();
      body();
      ImGui::End();
    });
  }

 private:
  ImGuiContext* context_ = nullptr;
};

// Records every edit; applies set_normalized to the parameter as a host would.
class RecordingContext final : public gui::GuiContext {
 public:
  struct Event {
    char kind;  // 'b' begin, 's' set, 'e' end
    const framework::Param* param;
    double value;
  };

  framework::SavedState state() const override { return {}; }
  void begin_edit(const framework::Param& p) override { events.push_back({'b', &p, 0.0}); }
  void set_normalized(const framework::Param& p, double v) override {
    events.push_back({'s', &p, v});
    const_cast<framework::Param&>(p).set_normalized(v);
  }
  void end_edit(const framework::Param& p) override { events.push_back({'e', &p, 0.0}); }

  // The kinds in order, such as "bse".
  std::string kinds() const {
    std::string s;
    for (const Event& e : events) s += e.kind;
    return s;
  }
  // The value of the last set, or NaN.
  double last_set() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->kind == 's') return it->value;
    return NAN;
  }
  void clear() { events.clear(); }

  std::vector<Event> events;
};

// Hands out textures 1, 2, … and decodes a PNG to a grey picture of the size its header names.
class FakeShell final : public gui::Shell {
 public:
  void install_fonts() override { ++fonts_installed; }
  gui::RgbaImage decode_png(std::string_view, std::span<const std::uint8_t> png) override {
    const auto be32 = [&](std::size_t at) {
      return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 |
             std::uint32_t{png[at + 3]};
    };
    gui::RgbaImage image{be32(16), be32(20), {}};
    image.pixels.assign(std::size_t{image.width} * image.height * 4, 128);
    return image;
  }
  ImTextureID register_texture(std::string_view name, const gui::RgbaImage& image) override {
    textures.push_back({std::string(name), image.width, image.height});
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(textures.size()));
  }
  void request_repaint(double seconds) override { repaints.push_back(seconds); }
  void open_url(std::string_view url) override { urls.emplace_back(url); }
  void set_keyboard_capture(bool capture) override { captures.push_back(capture); }

  struct Texture {
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
  };
  int fonts_installed = 0;
  std::vector<Texture> textures;
  std::vector<double> repaints;
  std::vector<std::string> urls;
  std::vector<bool> captures;
};

// The texture id that FakeShell handed out for its n-th registration (from 1).
inline ImTextureID texture_id(std::uintptr_t n) { return reinterpret_cast<ImTextureID>(n); }

}  // namespace gui_testing
