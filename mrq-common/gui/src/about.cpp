/*
 * Draws the About panel as an immediate-mode window, rebuilt from the given texts on every call
 * while the caller's flag is set. Only the fade progress is kept between frames, in the toolkit's
 * state storage, and closing resets it. Each text is paired with its font, size and colour,
 * measured first, and then placed by the row helpers or drawn by hand where it can be clicked. The
 * window's rectangle is taken before the window ends, because the test for a click outside comes
 * after it.
 */
#include "gui/about.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <imgui_internal.h>

#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/response.hpp"

namespace gui {
namespace {

// Half of this, 270, is the offset from the screen centre in about_window, so the two numbers
// change together.
constexpr float kContentWidth = 540.0f;
// At 60 frames per second each frame adds 0.2 to the fade, which is complete after five frames.
constexpr float kFadeSeconds = 1.0f / 12.0f;

const ImU32 kGold = IM_COL32(201, 164, 80, 255);
const ImU32 kVersion = IM_COL32(232, 201, 119, 255);
const ImU32 kLight = IM_COL32(216, 211, 198, 255);
const ImU32 kParagraph = IM_COL32(143, 138, 126, 255);
const ImU32 kDim = IM_COL32(106, 102, 93, 255);
const ImU32 kFill = IM_COL32(23, 25, 27, 255);
const ImU32 kOutline = IM_COL32(58, 63, 67, 255);

// A text in one font at one size and colour.
struct RichText {
  // A view, not a copy: the string behind it must live until the text has been drawn.
  std::string_view text;
  ImFont* font;
  float size;
  ImU32 colour;

  // A wrap of 0 keeps the text on one line. The font must not be null.
  ImVec2 measure(float wrap = 0.0f) const {
    return font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
  }
};

// about_window waits for "teko", so the fallback matters when only "teko-semi" cannot be found.
RichText about_text(std::string_view text, float size, bool semi, ImU32 colour) {
  ImFont* font = find_font(semi ? "teko-semi" : "teko");
  return {text, font != nullptr ? font : proportional_font(), size, colour};
}

RichText label(std::string_view text, ImU32 colour) { return {text, proportional_font(), 12.5f, colour}; }

// Lays the text out as one item at the cursor.
ImVec2 text_item(const RichText& t, float wrap = 0.0f) {
  // The same wrap goes to measuring and drawing, so the item's box matches the lines painted.
  const ImVec2 size = t.measure(wrap);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddText(t.font, t.size, pos, t.colour, t.text.data(), t.text.data() + t.text.size(),
                                      wrap);
  // AddText only paints; this item advances the cursor and lets the auto-sized window count the
  // text in its size.
  ImGui::Dummy(size);
  return size;
}

// Places `t` at the right end of the current row, centred on a row `row_height` high.
void right_aligned(float row_top, float row_height, ImVec2 size) {
  // Keeps the layout on the row before the cursor is moved by hand. The content region's right end
  // is relative to the window, hence the window position added to it. A text 20 high in a row of
  // 28 starts 4 below the row's top.
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - size.x,
                                   row_top + (row_height - size.y) / 2));
}

bool text_button(ImGuiID id, const RichText& t) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 text = t.measure();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 size(text.x + 2 * style.FramePadding.x, text.y + 2 * style.FramePadding.y);
  // sense registers the rectangle but leaves the cursor where it is; ItemSize below does the
  // advancing.
  const Response r = sense(id, pos, ImVec2(pos.x + size.x, pos.y + size.y));
  // Held wins over hovered, since both can be true in one frame.
  const ImU32 bg = ImGui::GetColorU32(r.dragged ? ImGuiCol_ButtonActive : r.hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), bg, style.FrameRounding);
  dl->AddText(t.font, t.size, ImVec2(pos.x + style.FramePadding.x, pos.y + style.FramePadding.y), t.colour,
              t.text.data(), t.text.data() + t.text.size());
  ImGui::ItemSize(size);
  return r.clicked;
}

// Fast at first, then slowing: 0 gives 0, 0.5 gives 0.875 and 1 gives 1.
float ease_out_cubic(float x) { return (x - 1) * (x - 1) * (x - 1) + 1; }

}  // namespace

std::string upper_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // Decoding moves pos past the bytes it consumed, which is what ends the loop.
    char32_t c = base::decode_utf8(text, pos);
    if (c == base::kInvalidCodePoint) {
      // Malformed bytes are copied as they stand, so bad input is neither lost nor replaced.
      out.append(text.substr(start, pos - start));
      continue;
    }
    // The sharp s (0xDF) lies below the Latin-1 range and the division sign (0xF7) is excluded
    // from it, so both stay. Characters above 0x17F also pass through unchanged.
    if (c >= U'a' && c <= U'z') c -= 32;
    // Latin-1 and Latin Extended-A (the Slovak letters among them).
    else if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) c -= 0x20;
    else if (c == 0xFF) c = 0x178;
    else if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
      // Most pairs here have an even capital and an odd small letter, but in these two runs it is
      // the reverse. So 0x10D becomes 0x10C, and 0x13E becomes 0x13D; a capital fails the parity
      // test and is kept.
      const bool odd_lower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
      if (odd_lower ? (c % 2 == 0) : (c % 2 == 1)) c -= 1;
    }
    base::append_utf8(out, c);
  }
  return out;
}

void about_window(Shell& shell, bool& open, const AboutInfo& info) {
  if (!open) return;
  if (find_font("teko") == nullptr) {
    // Fonts arrive at the start of a context's first frame.
    shell.request_repaint(0.0);
    return;
  }
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  // Fetched before Begin, so it belongs to the window current at the call and not to the panel.
  // The same pointer resets the fade after End.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID fade_key = ImHashStr(kAboutWindowName, 0, ImHashStr("fade"));
  const float fade = std::min(storage->GetFloat(fade_key, 0.0f) + ImGui::GetIO().DeltaTime / kFadeSeconds, 1.0f);
  storage->SetFloat(fade_key, fade);
  // Repaints are requested only during the fade; a finished panel does not keep the editor
  // redrawing.
  if (fade < 1.0f) shell.request_repaint(0.0);

  ImGui::SetNextWindowPos(ImVec2(screen->Pos.x + screen->Size.x / 2 - 270, screen->Pos.y + 6));
  // Three style variables and two colours are pushed here and popped after End; the counts there
  // must follow any change.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ease_out_cubic(fade));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kFill);
  ImGui::PushStyleColor(ImGuiCol_Border, kOutline);
  bool close = false;
  ImGui::Begin(kAboutWindowName, nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  // Repeated each frame so that the panel stays above the editor even when another window was
  // raised.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImGui::Dummy(ImVec2(kContentWidth, 0));  // fixes the content width

  // name row
  {
    const float top = ImGui::GetCursorScreenPos().y;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(7.0f, 3.0f));
    const ImVec2 brand = text_item(about_text("ZEL", 28, false, kGold));
    ImGui::SameLine();
    text_item(about_text(info.product, 28, true, kGold));
    // Needs a named string, because v only views it until it is drawn.
    const std::string version = "v" + info.version;
    const RichText v = about_text(version, 20, true, kVersion);
    right_aligned(top, brand.y, v.measure());
    text_item(v);
    ImGui::PopStyleVar();
  }
  // Kept in a local for the same reason: the text item views it.
  const std::string description = upper_case(info.description);
  text_item(about_text(description, 16, true, kLight));
  text_item(label(info.paragraph, kParagraph), kContentWidth);
  ImGui::Dummy(ImVec2(0, 4));

  // key / value grid
  {
    const RichText keys[4] = {about_text("FORMATS", 15, true, kDim), about_text("WEB", 15, true, kDim),
                              about_text("SETTINGS", 15, true, kDim), about_text("CONTACT", 15, true, kDim)};
    const RichText values[4] = {label("CLAP · VST3 · Linux · Windows", kLight), label(info.web_host, kGold),
                                label("Right-click the panel", kLight), label(info.contact, kLight)};
    // Columns alternate key, value, key, value, and each is as wide as its widest text. Entries 0
    // and 2 share the first pair of columns, 1 and 3 the second.
    float widths[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      widths[(i % 2) * 2] = std::max(widths[(i % 2) * 2], keys[i].measure().x);
      widths[(i % 2) * 2 + 1] = std::max(widths[(i % 2) * 2 + 1], values[i].measure().x);
    }
    const float left = ImGui::GetCursorScreenPos().x;
    for (int row = 0; row < 2; ++row) {
      const float top = ImGui::GetCursorScreenPos().y;
      float x = left;
      float height = 0.0f;
      for (int col = 0; col < 4; ++col) {
        // Row 1, column 3 gives cell 3, and the odd column picks its value, the contact.
        const int cell = row * 2 + col / 2;
        const RichText& t = col % 2 == 0 ? keys[cell] : values[cell];
        ImGui::SetCursorScreenPos(ImVec2(x, top));
        // The web value is the one cell that reacts to the pointer, so it is sensed and painted by
        // hand instead of laid out as a plain text item.
        if (cell == 1 && col == 3) {
          const ImVec2 size = t.measure();
          const ImGuiID id = ImGui::GetID("web");
          const Response r = sense(id, ImVec2(x, top), ImVec2(x + size.x, top + size.y));
          ImGui::GetWindowDrawList()->AddText(t.font, t.size, ImVec2(x, top), t.colour, t.text.data(),
                                              t.text.data() + t.text.size());
          if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
          if (r.clicked) shell.open_url(info.web_url);
          height = std::max(height, size.y);
        } else {
          height = std::max(height, text_item(t).y);
        }
        x += widths[col] + 12.0f;
      }
      // Starts the next row below the tallest cell of this one; the empty item makes the layout
      // take in the moved cursor.
      ImGui::SetCursorScreenPos(ImVec2(left, top + height + 2.0f));
      ImGui::Dummy(ImVec2(0, 0));
    }
  }
  ImGui::Dummy(ImVec2(0, 4));

  // rights and CLOSE
  {
    const float top = ImGui::GetCursorScreenPos().y;
    const RichText close_text = about_text("CLOSE", 17, true, kLight);
    // Must equal the size text_button computes, since the button is placed before it is drawn.
    const ImVec2 close_size(close_text.measure().x + 2 * ImGui::GetStyle().FramePadding.x,
                            close_text.measure().y + 2 * ImGui::GetStyle().FramePadding.y);
    const RichText rights = label(info.rights, kDim);
    // The taller of the two sets the row height, and both are centred in it.
    const float row = std::max(rights.measure().y, close_size.y);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + (row - rights.measure().y) / 2));
    text_item(rights);
    right_aligned(top, row, close_size);
    close = text_button(ImGui::GetID("close"), close_text);
  }
  // Must be read before End, while the panel is still the current window.
  const ImRect rect = ImGui::GetCurrentWindow()->Rect();
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);

  const ImGuiIO& io = ImGui::GetIO();
  bool clicked_outside = false;
  // The left, right and middle buttons all count, on release without a drag. A pointer without a
  // valid position is taken as outside.
  if (mouse_clicked(0) || mouse_clicked(1) || mouse_clicked(2)) {
    const ImVec2 m = io.MousePos;
    const bool inside = ImGui::IsMousePosValid(&m) && m.x >= rect.Min.x && m.x <= rect.Max.x && m.y >= rect.Min.y &&
                        m.y <= rect.Max.y;
    clicked_outside = !inside;
  }
  if (close || clicked_outside) {
    open = false;
    // Makes the next opening fade in from the start.
    storage->SetFloat(fade_key, 0.0f);
  }
}

}  // namespace gui
