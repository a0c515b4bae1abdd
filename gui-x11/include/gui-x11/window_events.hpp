#pragma once
// The window layer's own input events: what a platform window turns its
// system's messages into and the GUI toolkit's input backend reads. A window
// of another platform produces the same events.
#include <cstdint>
#include <variant>

namespace gui {

// Keys the GUI toolkit needs by name (navigation, editing, shortcuts).
enum class Key : std::uint16_t {
  Unnamed, Tab, Left, Right, Up, Down, PageUp, PageDown, Home, End, Insert, Delete,
  Backspace, Space, Enter, Escape, KeypadEnter, A, C, V, X, Y, Z,
  Count,
};

struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, Extra1, Extra2 };

// Positions in physical pixels from the window's top-left corner.
struct MouseMove { float x, y; };
struct MouseLeave {};
struct MouseButtonEvent { MouseButton button; bool pressed; };
struct MouseWheel { float dx, dy; };  // notches; positive: up and right
struct KeyEvent { Key key; bool pressed; Modifiers modifiers; };
struct TextInput { char32_t codepoint; };
struct FocusChange { bool focused; };

using WindowEvent =
    std::variant<MouseMove, MouseLeave, MouseButtonEvent, MouseWheel, KeyEvent, TextInput, FocusChange>;

}  // namespace gui
