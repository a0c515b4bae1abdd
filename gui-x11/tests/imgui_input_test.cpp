/*
 * Feeds window events to the input queue and checks what reaches the toolkit's IO state. Events
 * are pushed in batches and handed over by apply, once per frame; a press and release of one
 * button are split over two calls. No window is opened, as a bare toolkit context is enough.
 */
#include "gui-x11/imgui_input.hpp"

#include <gtest/gtest.h>

namespace gui {
namespace {

// Must be the first local in a test: GetIO() reads the current context, and the context has to
// outlive the input object.
struct Context {
  Context() : c(ImGui::CreateContext()) { ImGui::SetCurrentContext(c); }
  ~Context() { ImGui::DestroyContext(c); }
  ImGuiContext* c;
};

TEST(ImGuiInput, AClickWithinOneBatchSpansTwoFrames) {
  Context context;
  ImGuiIO& io = ImGui::GetIO();
  ImGuiInput input(io);
  input.push(MouseMove{20.0f, 10.0f});
  input.push(MouseButtonEvent{MouseButton::Left, true});
  input.push(MouseButtonEvent{MouseButton::Left, false});
  input.apply(io, 2.0f);
  EXPECT_TRUE(io.MouseDown[0]);
  EXPECT_FLOAT_EQ(io.MousePos.x, 10.0f) << "points are pixels over the scale";
  EXPECT_FLOAT_EQ(io.MousePos.y, 5.0f);
  input.apply(io, 2.0f);
  EXPECT_FALSE(io.MouseDown[0]);
  EXPECT_FALSE(input.has_pending());
}

TEST(ImGuiInput, KeysModifiersAndText) {
  Context context;
  ImGuiIO& io = ImGui::GetIO();
  ImGuiInput input(io);
  // The key itself has no name here, yet its modifiers must still arrive.
  input.push(KeyEvent{Key::Unnamed, true, {.ctrl = true}});
  input.push(KeyEvent{Key::A, true, {.ctrl = true}});
  input.push(TextInput{U'ä'});
  input.apply(io, 1.0f);
  EXPECT_TRUE(io.KeyCtrl);
  EXPECT_TRUE(io.KeysDown[io.KeyMap[ImGuiKey_A]]);
  ASSERT_EQ(io.InputQueueCharacters.Size, 1);
  EXPECT_EQ(io.InputQueueCharacters[0], 0xE4);
  EXPECT_NE(io.KeyMap[ImGuiKey_Tab], io.KeyMap[ImGuiKey_Enter]);
}

}  // namespace
}  // namespace gui
