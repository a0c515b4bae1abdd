// The editor in a child window of a host window on the private X server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gui-x11/imgui_editor.hpp"
#include "gui-x11/keyboard_capture.hpp"
#include "xvfb/host_window.hpp"
// After our own headers: Xlib's macros (None, Status) would clash with them.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace gui {
namespace {

// The editor needs some host to talk to; this one drops edits and returns an empty state.
class NoHost final : public framework::GuiContext {
 public:
  void begin_edit(const framework::Param&) override {}
  void set_normalized(const framework::Param&, double) override {}
  void end_edit(const framework::Param&) override {}
  framework::SavedState current_state() const override { return {}; }
};

class HostWindow : public ::testing::Test {
 protected:
  // One round is a timer call, a server sync and a short pause. Tests count rounds, because some
  // effects only show a frame or two later.
  void ticks(framework::EditorView& view, int n) {
    for (int i = 0; i < n; ++i) {
      view.on_timer();
      host_window.sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Must stay the first member: the two below are initialised from it in declaration order, and it
  // is destroyed after them.
  test_support::HostWindow host_window{1400, 400};
  Display* display = host_window.display();
  Window parent = host_window.window();
  NoHost host;
};

// On failure the test gets a null view and stops at its own ASSERT_TRUE.
std::unique_ptr<framework::EditorView> open_editor(Window parent, framework::WindowSize size, double scale,
                                                   framework::GuiContext& host) {
  ImGuiEditor editor(std::make_shared<framework::EditorWindowState>(size), std::make_shared<SizeText>());
  auto view = editor.open({parent}, scale, host);
  EXPECT_TRUE(view) << view.error();
  return view ? std::move(*view) : nullptr;
}

// The toolkit counts every allocation in its current context: a closed
// editor's context left current would be written to after it is freed.
TEST_F(HostWindow, OpeningAndClosingLeavesTheCurrentGuiContextAsItWas) {
  ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
  // The second round shows that a closed editor leaves nothing behind that disturbs opening
  // another.
  for (int round = 0; round < 2; ++round) {
    auto view = open_editor(parent, {200, 100}, 1.0, host);
    ASSERT_TRUE(view);
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr) << "after opening, round " << round;
    view->show();
    ticks(*view, 2);
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr) << "after a frame, round " << round;
    view.reset();
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr) << "after closing, round " << round;
  }

  // The same check with a context of the caller's own already current, which the editor has to put
  // back rather than clear.
  ImGuiContext* outer = ImGui::CreateContext();
  ImGui::SetCurrentContext(outer);
  auto view = open_editor(parent, {200, 100}, 1.0, host);
  ASSERT_TRUE(view);
  view->show();
  ticks(*view, 1);
  view.reset();
  EXPECT_EQ(ImGui::GetCurrentContext(), outer) << "another context current before stays current";
  // Destroying the current context also resets it to null, the state this test requires at its
  // start.
  ImGui::DestroyContext(outer);
}

TEST_F(HostWindow, DrawsIntoAChildOfTheExpectedSizeAndResizes) {
  // 400 by 100 at scale 1.5 gives the 600 by 150 pixels expected below.
  auto view = open_editor(parent, {400, 100}, 1.5, host);
  ASSERT_TRUE(view);
  ASSERT_NE(host_window.child(), 0u) << "the editor is a child of the host's window";
  view->show();
  ticks(*view, 4);
  auto shot = host_window.shot();
  EXPECT_EQ(shot.width, 600) << "logical size times the scale";
  EXPECT_EQ(shot.height, 150);
  // The stand-in fills the window with the toolkit's window colour and text.
  EXPECT_GT(shot.lit, shot.width * shot.height / 2);

  // This size is already in window pixels, so the scale is not applied to it.
  view->set_size({300, 90});
  ticks(*view, 3);
  shot = host_window.shot();
  EXPECT_EQ(shot.width, 300);
  EXPECT_EQ(shot.height, 90);
  EXPECT_GT(shot.lit, 300 * 90 / 2);
}

TEST_F(HostWindow, SizesBeyondWhatTheServerTakesAreKeptWithinIt) {
  // A saved state may hold any 32-bit size.
  auto view = open_editor(parent, {0, 4'000'000'000u}, 1.0, host);
  ASSERT_TRUE(view);
  auto size = host_window.child_size();
  EXPECT_EQ(size.width, 1);
  EXPECT_EQ(size.height, 16384);
  view->set_size({70'000, 0});
  // No timer round is needed, since the size is read from the server and not from the editor's own
  // record.
  host_window.sync();
  size = host_window.child_size();
  EXPECT_EQ(size.width, 16384);
  EXPECT_EQ(size.height, 1);
}

// A text field that takes the keyboard focus on its first frame.
class TextField final : public EditorContent {
 public:
  void draw_frame(ImGuiContext&, framework::GuiContext&, float) override {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("field", nullptr, ImGuiWindowFlags_NoDecoration);
    // Asking again on later frames would keep restarting the focus, so the request is made once.
    if (first_) ImGui::SetKeyboardFocusHere();
    first_ = false;
    ImGui::InputText("##name", text, sizeof text);
    // Kept for the test, which must not send keys before the toolkit reports that it wants them.
    wants_keyboard = ImGui::GetIO().WantCaptureKeyboard;
    ImGui::End();
  }
  char text[32] = {};
  bool wants_keyboard = false;

 private:
  bool first_ = true;
};

TEST_F(HostWindow, KeystrokesReachAFocusedTextField) {
  auto field = std::make_shared<TextField>();
  // The test keeps its own share of the content, so it can read the text while the editor draws
  // it.
  ImGuiEditor editor(std::make_shared<framework::EditorWindowState>(framework::WindowSize{300, 80}), field);
  auto view = editor.open({parent}, 1.0, host);
  ASSERT_TRUE(view);
  (*view)->show();
  ticks(**view, 4);  // the focus request lands one frame later, the toolkit reports it one more later
  const Window w = host_window.child();
  ASSERT_TRUE(field->wants_keyboard);
  // Sends a press and a release as two events with a timer round after each, so the toolkit sees
  // the key go down and up in different frames. The state argument stands for modifiers held at
  // that moment, since no real Shift key is pressed.
  const auto key = [&](KeySym sym, unsigned state) {
    for (const int type : {KeyPress, KeyRelease}) {
      XEvent e{};
      e.xkey = XKeyEvent{type, 0, True, display, w, DefaultRootWindow(display), 0, CurrentTime, 1, 1, 1, 1,
                         state, XKeysymToKeycode(display, sym), True};
      XSendEvent(display, w, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
      host_window.sync();
      ticks(**view, 1);
    }
  };
  // The fourth key adds an "x" that Backspace removes again, which leaves "zEl"; the capital comes
  // from ShiftMask.
  key(XK_z, 0);
  key(XK_e, ShiftMask);
  key(XK_l, 0);
  key(XK_x, 0);
  key(XK_BackSpace, 0);
  EXPECT_STREQ(field->text, "zEl") << "typed characters and an edit key reach the field";
}

TEST_F(HostWindow, ParentThatDoesNotExistIsRefused) {
  ImGuiEditor editor(std::make_shared<framework::EditorWindowState>(framework::WindowSize{100, 100}),
                     std::make_shared<SizeText>());
  // The top three bits of an X resource id are zero, so this value cannot belong to a window.
  const auto view = editor.open({0x7FFFFFF0}, 1.0, host);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), "the parent window does not exist");
}

TEST_F(HostWindow, AClickTakesTheKeyboardAndCaptureTakesItBackFromTheHost) {
  auto view = open_editor(parent, {200, 80}, 1.0, host);
  ASSERT_TRUE(view);
  view->show();
  ticks(*view, 2);
  const Window w = host_window.child();
  // Asks over the host's connection, so the answer is the server's view and not the editor's own.
  const auto focus = [&] {
    Window f = 0;
    int revert = 0;
    XGetInputFocus(display, &f, &revert);
    return f;
  };

  // Sent directly to the editor's window, with the position given in its own coordinates; no
  // pointer has to move.
  XEvent press{};
  press.xbutton = XButtonEvent{ButtonPress, 0, True, display, w, DefaultRootWindow(display), 0, CurrentTime,
                               10, 10, 10, 10, 0, Button1, True};
  XSendEvent(display, w, False, ButtonPressMask, &press);
  XSync(display, False);
  ticks(*view, 2);
  EXPECT_EQ(focus(), w) << "a click gives the editor the keyboard";

  keyboard_capture().set_capture(true);
  int retakes = 0;
  // Every round takes the focus away and grants one timer call to win it back. Without a keystroke
  // nothing refills the allowance, so 32 rounds succeed and the last one fails.
  for (int i = 0; i < 33; ++i) {
    XSetInputFocus(display, parent, RevertToParent, CurrentTime);
    XSync(display, False);
    ticks(*view, 1);
    retakes += focus() == w ? 1 : 0;
  }
  EXPECT_EQ(retakes, 32) << "the allowance runs out";
  // Capture is still on here although the allowance is spent, so the check below shows that
  // closing is what ends it.
  view.reset();
  EXPECT_FALSE(keyboard_capture().capturing()) << "destroying the window ends the capture";
}

}  // namespace
}  // namespace gui
