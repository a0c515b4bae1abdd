/*
 * Feeds queued window events into the toolkit's IO state, using the older interface of KeyMap and
 * KeysDown arrays. The constructor registers the key codes once per context; after that apply()
 * runs before each frame and drains the queue until an event has to wait for the next frame.
 */
#include "gui-x11/imgui_input.hpp"

#include <bitset>
#include <cfloat>
#include <utility>

namespace gui {
namespace {

// Joins several lambdas into one callable, so std::visit picks the one for the event's type.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// clang 14 does not deduce aggregate templates by itself.
template <class... F>
Overload(F...) -> Overload<F...>;

// The enum's value serves as the index into both KeysDown and `keys_changed`.
int index_of(Key k) { return static_cast<int>(k); }

// The toolkit's mouse buttons: 0 left, 1 right, 2 middle, 3 and 4 extra.
int button_index(MouseButton b) { return static_cast<int>(b); }

}  // namespace

ImGuiInput::ImGuiInput(ImGuiIO& io) {
  static constexpr std::pair<ImGuiKey_, Key> kKeys[] = {
      {ImGuiKey_Tab, Key::Tab}, {ImGuiKey_LeftArrow, Key::Left}, {ImGuiKey_RightArrow, Key::Right},
      {ImGuiKey_UpArrow, Key::Up}, {ImGuiKey_DownArrow, Key::Down}, {ImGuiKey_PageUp, Key::PageUp},
      {ImGuiKey_PageDown, Key::PageDown}, {ImGuiKey_Home, Key::Home}, {ImGuiKey_End, Key::End},
      {ImGuiKey_Insert, Key::Insert}, {ImGuiKey_Delete, Key::Delete}, {ImGuiKey_Backspace, Key::Backspace},
      {ImGuiKey_Space, Key::Space}, {ImGuiKey_Enter, Key::Enter}, {ImGuiKey_Escape, Key::Escape},
      {ImGuiKey_KeyPadEnter, Key::KeypadEnter}, {ImGuiKey_A, Key::A}, {ImGuiKey_C, Key::C},
      {ImGuiKey_V, Key::V}, {ImGuiKey_X, Key::X}, {ImGuiKey_Y, Key::Y}, {ImGuiKey_Z, Key::Z},
  };
  // Every key code must be a valid index into the toolkit's array.
  static_assert(static_cast<int>(Key::Count) <= IM_ARRAYSIZE(ImGuiIO{}.KeysDown));
  for (const auto& [imgui_key, key] : kKeys) io.KeyMap[imgui_key] = index_of(key);
  io.BackendPlatformName = "zel-window-layer";
}

void ImGuiInput::apply(ImGuiIO& io, float scale) {
  // Fresh for each call: they mark what this frame has already changed. With press, release, press
  // of one button queued, three frames take one event each.
  std::bitset<5> buttons_changed;
  std::bitset<static_cast<std::size_t>(Key::Count)> keys_changed;
  while (!pending_.empty()) {
    const bool taken = std::visit(
        Overload{
            [&](const MouseMove& m) {
              io.MousePos = ImVec2(m.x / scale, m.y / scale);
              return true;
            },
            [&](const MouseLeave&) {
              // The toolkit's own value for no mouse position.
              io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
              return true;
            },
            [&](const MouseButtonEvent& b) {
              const int i = button_index(b.button);
              // An event that repeats the present state changes nothing and is taken without being
              // marked.
              if (io.MouseDown[i] == b.pressed) return true;
              if (buttons_changed[i]) return false;
              buttons_changed[i] = true;
              io.MouseDown[i] = b.pressed;
              return true;
            },
            [&](const MouseWheel& w) {
              // Summed, so several notches within one frame all count; the toolkit clears the sums
              // at the end of the frame.
              io.MouseWheelH += w.dx;
              io.MouseWheel += w.dy;
              return true;
            },
            [&](const KeyEvent& k) {
              const int i = index_of(k.key);
              // Unnamed keys and auto-repeats skip this block but still update the modifiers
              // below.
              if (k.key != Key::Unnamed && io.KeysDown[i] != k.pressed) {
                // Leaves before the modifiers are touched, so they change together with the key in
                // the next frame.
                if (keys_changed[i]) return false;
                keys_changed[i] = true;
                io.KeysDown[i] = k.pressed;
              }
              io.KeyCtrl = k.modifiers.ctrl;
              io.KeyShift = k.modifiers.shift;
              io.KeyAlt = k.modifiers.alt;
              io.KeySuper = k.modifiers.super;
              return true;
            },
            [&](const TextInput& t) {
              io.AddInputCharacter(static_cast<unsigned>(t.codepoint));
              return true;
            },
            [&](const FocusChange& f) {
              io.AddFocusEvent(f.focused);
              return true;
            },
        },
        pending_.front());
    // The refused event stays at the front, and everything behind it waits too, which keeps the
    // order.
    if (!taken) break;
    pending_.pop_front();
  }
}

}  // namespace gui
