/*
 * Draws one GUI frame of the editor as stacked toolkit windows: a fixed top bar, the panel area
 * beneath it, then the optional settings menu and the About panel. The windows communicate only
 * through EditorState. A right click in the panel area sets menu_at, which the menu reads later in
 * the same frame, while a logo click or a menu choice sets about_requested, which takes effect
 * once everything is drawn. Fonts and skin must be in place before any drawing, so that step
 * precedes the windows. The layout is recomputed every frame from the viewport size.
 */
#include "panel/editor.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "gui/fonts.hpp"
#include "gui/response.hpp"
#include "gui/transform.hpp"
#include "mrq/product.hpp"
#include "panel/menu.hpp"

namespace mrq {
namespace {

// NoBringToFrontOnFocus keeps a click on the bar or the panel area from raising it over the
// floating windows.
constexpr ImGuiWindowFlags kFixedArea = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

const ImU32 kTopBarFill = IM_COL32(38, 40, 44, 255);
const ImU32 kPanelAreaFill = IM_COL32(20, 21, 21, 255);
const ImU32 kDefaultPanelFill = IM_COL32(27, 27, 27, 255);
const ImU32 kMenuFill = IM_COL32(27, 27, 28, 255);
const ImU32 kMenuLine = IM_COL32(92, 92, 94, 255);
const ImU32 kMenuTitle = IM_COL32(140, 140, 137, 255);
const ImU32 kItemNormal = IM_COL32(196, 195, 191, 255);
const ImU32 kItemHovered = IM_COL32(255, 255, 255, 255);
const ImU32 kItemChecked = IM_COL32(242, 241, 238, 255);
const ImU32 kItemCheckedFill = IM_COL32(242, 241, 238, 40);

ImRect screen_rect() {
  const ImGuiViewport* v = ImGui::GetMainViewport();
  return {v->Pos, ImVec2(v->Pos.x + v->Size.x, v->Pos.y + v->Size.y)};
}

// Every style push here has its pop after End, three variables and one colour; a new push needs
// the count raised, or the style leaks into later windows.
void top_bar_window(const std::function<void()>& top_bar) {
  const ImRect screen = screen_rect();
  ImGui::SetNextWindowPos(screen.Min);
  ImGui::SetNextWindowSize(ImVec2(screen.GetWidth(), kTopBarHeight));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 3));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kTopBarFill);
  ImGui::Begin("##zel-top-bar", nullptr, kFixedArea);
  // Calling an empty std::function throws, so a frame without a bar callback shows just the filled
  // strip.
  if (top_bar) top_bar();
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
}

void draw_panel_area(gui::GuiContext& context, EditorState& state, const EditorRefs& refs, float dt) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The content rectangle excludes the 8 pixel window padding, so the window's own fill stays
  // visible as a border around the darker area.
  ImRect area = window->ContentRegionRect;
  area.ClipWithFull(screen_rect());
  const float w = area.GetWidth();
  const float h = area.GetHeight();
  // Pixels per millimetre at which the whole panel fits; the tighter direction decides and the
  // other is centred. An area of 696 × 200 gives min(2, 3.45) = 2, so the panel is 116.05 high and
  // starts 41.975 below the area's top.
  const float n = std::fmin(w / kPanelWidthMm, h / kPanelHeightMm);
  const ImVec2 origin(area.Min.x + (w - n * kPanelWidthMm) / 2, area.Min.y + (h - n * kPanelHeightMm) / 2);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(area.Min, area.Max, kPanelAreaFill);

  // The area's own response: a right click opens the menu, or moves it.
  const ImGuiIO& io = ImGui::GetIO();
  // The hover test fails while another window such as the menu lies under the pointer, so a right
  // click on the menu does not move it.
  if (ImGui::IsWindowHovered() && gui::mouse_clicked(ImGuiMouseButton_Right) && area.Contains(io.MousePos))
    state.menu_at = ImGui::IsMousePosValid(&io.MousePos) ? io.MousePos : area.GetCenter();

  if (!state.skin) return;
  const gui::PanelTransform t{painter, origin, n};
  // A logo click toggles the About panel: closing acts at once, opening is left to the end of
  // editor_update.
  if (draw_panel(*state.skin, t, ImGui::GetID("panel"), *refs.params, *refs.meter, state.panel, dt, context)) {
    if (state.about_open)
      state.about_open = false;
    else
      state.about_requested = true;
  }
}

void panel_area_window(gui::GuiContext& context, EditorState& state, const EditorRefs& refs, float dt) {
  const ImRect screen = screen_rect();
  ImGui::SetNextWindowPos(ImVec2(screen.Min.x, screen.Min.y + kTopBarHeight));
  ImGui::SetNextWindowSize(ImVec2(screen.GetWidth(), std::max(screen.GetHeight() - kTopBarHeight, 0.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kDefaultPanelFill);
  ImGui::Begin("##zel-panel-area", nullptr, kFixedArea | ImGuiWindowFlags_NoScrollWithMouse);
  draw_panel_area(context, state, refs, dt);
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
}

ImVec2 text_size(ImFont* font, float size, const std::string& text) {
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
}

void settings_menu(gui::GuiContext& context, EditorState& state, const EditorRefs& refs) {
  const ImRect screen = screen_rect();
  // Pixels per millimetre over the full space below the bar, without the padding that
  // draw_panel_area loses.
  const float s = std::fmin(screen.GetWidth() / kPanelWidthMm, (screen.GetHeight() - kTopBarHeight) / kPanelHeightMm);
  ImFont* font = gui::proportional_font();
  // Text is 3.4 mm high but never under 11 pixels. At s = 3.78 it is about 12.9; below s ≈ 3.24
  // the floor holds while the margins, still in millimetres, keep shrinking.
  const float f = std::fmax(3.4f * s, 11.0f);
  const float row = 1.25f * f;

  const Menu menu = build_menu(*refs.params, refs.window->size().width);
  float title_width = 0.0f;
  float row_width = 0.0f;
  // Measured before anything is drawn, because the window's size and position depend on the widest
  // title and the widest row of items.
  for (const MenuSection& section : menu) {
    title_width = std::max(title_width, text_size(font, f, section.title).x);
    float wsum = 0.0f;
    for (const MenuItem& item : section.items) wsum += text_size(font, f, item.label).x + 6 * s;
    row_width = std::max(row_width, wsum);
  }
  // The 8 mm are 2 at the left, 4 between titles and items and 2 at the right; they must agree
  // with the x positions used in the drawing loop.
  const ImVec2 size(title_width + row_width + 8 * s, kMenuSectionCount * row + 4 * s);
  ImVec2 p = *state.menu_at;
  // The lower bound is applied last, so a menu larger than the screen keeps its left and top edges
  // visible. With a screen 1315 wide and a menu of 400, a click at x = 1200 places it at 913.
  // menu_at itself stays unchanged.
  p.x = std::max(std::min(p.x, screen.Max.x - size.x - 2), screen.Min.x + 2);
  p.y = std::max(std::min(p.y, screen.Max.y - size.y - 2), screen.Min.y + 2);

  ImGui::SetNextWindowPos(p);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  ImGui::Begin(kMenuWindowName, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + size.x, p.y + size.y);
  dl->AddRectFilled(p, q, kMenuFill, gui::corner_radius(2 * s));
  dl->AddRect(ImVec2(p.x + 0.5f, p.y + 0.5f), ImVec2(q.x - 0.5f, q.y - 0.5f), kMenuLine, gui::corner_radius(2 * s), 0,
              1.0f);

  // Points into the local menu, which therefore has to outlive the carry_out call below.
  const MenuAction* chosen = nullptr;
  bool any_hovered = false;
  const ImGuiID menu_id = ImGui::GetID("items");
  for (std::size_t i = 0; i < menu.size(); ++i) {
    const float y = p.y + 2 * s + static_cast<float>(i) * row;
    if (i > 0) dl->AddLine(ImVec2(p.x + 2 * s, y), ImVec2(p.x + size.x - 2 * s, y), kMenuLine, 0.5f);
    const ImVec2 title = text_size(font, f, menu[i].title);
    dl->AddText(font, f, ImVec2(p.x + 2 * s, y + (row - title.y) / 2), kMenuTitle, menu[i].title.c_str());
    float x = p.x + 2 * s + title_width + 4 * s;
    for (std::size_t k = 0; k < menu[i].items.size(); ++k) {
      const MenuItem& item = menu[i].items[k];
      const ImVec2 label = text_size(font, f, item.label);
      const float width = label.x + 6 * s;
      // Section and item index form the id, so equal labels in different sections stay distinct
      // and an item keeps its id although the menu is rebuilt each frame.
      const std::size_t key[2] = {i, k};
      const gui::Response r = gui::sense(ImHashData(key, sizeof key, menu_id), ImVec2(x, y), ImVec2(x + width, y + row));
      if (item.checked)
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + row), kItemCheckedFill, gui::corner_radius(1.5f * s));
      const ImU32 colour = item.checked ? kItemChecked : r.hovered ? kItemHovered : kItemNormal;
      dl->AddText(font, f, ImVec2(x + (width - label.x) / 2, y + (row - label.y) / 2), colour, item.label.c_str());
      if (r.clicked && chosen == nullptr) chosen = &item.action;
      any_hovered |= r.hovered;
      x += width;
    }
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);

  // Carried out only after the window is closed, so all rows of this frame show the values the
  // menu was built from.
  if (chosen != nullptr) {
    const ActionResult result = carry_out(*chosen, *refs.params, *refs.window, context);
    if (result.open_about) state.about_requested = true;
    if (result.close_menu) state.menu_at.reset();
  }
  // A primary click outside closes the menu.
  const ImGuiIO& io = ImGui::GetIO();
  // A simultaneous right click is excluded because it has just placed the menu. Clicks on titles
  // or margins hit no item but lie inside the rectangle, so they leave it open.
  if (state.menu_at && gui::mouse_clicked(ImGuiMouseButton_Left) && !gui::mouse_clicked(ImGuiMouseButton_Right) &&
      !any_hovered) {
    const bool inside = ImGui::IsMousePosValid(&io.MousePos) && ImRect(p, q).Contains(io.MousePos);
    if (!inside) state.menu_at.reset();
  }
}

}  // namespace

void editor_build(EditorState& state) {
  // Dropping the skin forces a reload even if the new context happens to get the old one's
  // address. The menu, About and panel state are kept.
  state.skin.reset();
  state.skin_context = nullptr;
}

void editor_update(gui::Shell& shell, gui::GuiContext& context, EditorState& state, const EditorRefs& refs,
                   const std::function<void()>& top_bar) {
  // 1. keyboard capture follows the toolkit's keyboard focus of the last frame
  const bool wants = ImGui::GetIO().WantTextInput;
  // Capture is requested again on each frame that wants text and released once afterwards; idle
  // frames make no call.
  if (wants || state.keyboard_wanted) {
    shell.set_keyboard_capture(wants);
    state.keyboard_wanted = wants;
  }
  // 2. fonts and skin, once per GUI context
  ImGuiContext* current = ImGui::GetCurrentContext();
  if (!state.skin || state.skin_context == nullptr || state.skin_context != current) {
    shell.install_fonts();
    state.skin = load_skin(shell);
    state.skin_context = current;
  }
  // 3.-5. the top bar (the preset bar)
  top_bar_window(top_bar);
  // 6. at least about 30 frames a second
  shell.request_repaint(0.033);
  // A two-second stall counts as 0.1 s, less than the LED hold of 0.15 s.
  const float dt = std::clamp(ImGui::GetIO().DeltaTime, 0.0f, 0.1f);
  panel_area_window(context, state, refs, dt);
  if (state.menu_at) settings_menu(context, state, refs);
  gui::about_window(shell, state.about_open, about_info());
  // Handled after about_window, so the panel first appears in the next frame, which the zero delay
  // asks for immediately.
  if (state.about_requested) {
    state.about_requested = false;
    state.about_open = true;
    shell.request_repaint(0.0);
  }
}

const gui::AboutInfo& about_info() {
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid.
  static const gui::AboutInfo kInfo{
      .product = "MRQ-R93",
      .version = product::kVersion,
      .description = "Octave graphic equalizer, 10 bands, two channels",
      .paragraph =
          "Ten band filters an octave apart from 31.5 Hz to 16 kHz, each a gyrator-simulated inductor with a series "
          "capacitor on a fader between the two sides of a summing amplifier: about ±15 dB per band, broad musical "
          "curves that overlap like the real circuit. LEVEL and EQ ON per channel, both channels linked or "
          "independent. Real-time component-level model of the whole channel. Right-click menu: oversampling OFF / "
          "2× / 4×, transformer, LINK / STEREO.",
      .web_host = "zel-plugin.example",
      .web_url = product::kWebsiteUrl,
      .contact = product::kContactEmail,
      .rights = "© ZEL Plugin. All rights reserved.",
  };
  return kInfo;
}

}  // namespace mrq
