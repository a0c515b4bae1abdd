// The editor in a child window of a host window on the private X server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gui-x11/imgui_editor.hpp"
#include "gui-x11/keyboard_capture.hpp"
// After our own headers: Xlib's macros (None, Status) would clash with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gui {
namespace {

// Accepts and ignores every edit, as these tests change no parameters.
class NoHost final : public framework::GuiContext {
 public:
  void begin_edit(const framework::Param&) override {}
  void set_normalized(framework::Param&, double) override {}
  void end_edit(const framework::Param&) override {}
  framework::SavedState current_state() const override { return {}; }
};

// Stands in for the host: its own connection and a top-level window.
class HostWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1400, 400, 0, 0, 0x202020);
    XMapWindow(display, parent);
    // The editor uses a connection of its own, so the server must have created the parent before
    // its id is handed over.
    XSync(display, False);
  }
  // Runs after the test body's locals are gone, so a view still open at the end has closed before
  // its parent is destroyed.
  void TearDown() override {
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
  }

  // Returns the bottommost child, or 0 if there is none. The tests open one editor at a time, so
  // that child is the editor's window.
  Window child() {
    Window root = 0, up = 0, *children = nullptr;
    unsigned n = 0;
    XQueryTree(display, parent, &root, &up, &children, &n);
    const Window c = n > 0 ? children[0] : 0;
    if (children) XFree(children);
    return c;
  }

  // Pixels of the child that are not black.
  long lit_pixels(Window w, int& width, int& height) {
    XWindowAttributes a;
    XGetWindowAttributes(display, w, &a);
    width = a.width;
    height = a.height;
    // The image is read from the server, so it holds what was really drawn. A null image gives -1,
    // which fails the callers' comparisons.
    XImage* image = XGetImage(display, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return -1;
    long lit = 0;
    // The mask drops the bits above 24-bit colour, which would otherwise make black pixels count
    // as lit.
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) lit += (XGetPixel(image, x, y) & 0xFFFFFF) != 0 ? 1 : 0;
    XDestroyImage(image);
    return lit;
  }

  // Drives the editor's timer by hand in place of a host. The sync and the short pause give the
  // server time to deliver events before the next round.
  void ticks(framework::EditorView& view, int n) {
    for (int i = 0; i < n; ++i) {
      view.on_timer();
      XSync(display, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  Display* display = nullptr;
  Window parent = 0;
  NoHost host;
};

// The editor object ends with this function while the view lives on. The error text is evaluated
// only if the expectation fails, so a good view is never asked for one.
std::unique_ptr<framework::EditorView> open_editor(Window parent, framework::WindowSize size, double scale,
                                                   framework::GuiContext& host) {
  ImGuiEditor editor(std::make_shared<framework::EditorWindowState>(size), std::make_shared<SizeText>());
  auto view = editor.open({parent}, scale, host);
  EXPECT_TRUE(view) << view.error();
  return view ? std::move(*view) : nullptr;
}

TEST_F(HostWindow, DrawsIntoAChildOfTheExpectedSizeAndResizes) {
  auto view = open_editor(parent, {400, 100}, 1.5, host);
  ASSERT_TRUE(view);
  const Window w = child();
  ASSERT_NE(w, 0u) << "the editor is a child of the host's window";
  view->show();
  ticks(*view, 4);
  int width = 0, height = 0;
  const long lit = lit_pixels(w, width, height);
  EXPECT_EQ(width, 600) << "logical size times the scale";
  EXPECT_EQ(height, 150);
  // The stand-in fills the window with the toolkit's window colour and text.
  EXPECT_GT(lit, width * height / 2);

  // set_size takes window pixels and does not apply the scale of 1.5 again, hence 300 by 90 below.
  view->set_size({300, 90});
  ticks(*view, 3);
  lit_pixels(w, width, height);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 90);
  EXPECT_GT(lit_pixels(w, width, height), 300 * 90 / 2);
}

TEST_F(HostWindow, ParentThatDoesNotExistIsRefused) {
  ImGuiEditor editor(std::make_shared<framework::EditorWindowState>(framework::WindowSize{100, 100}),
                     std::make_shared<SizeText>());
  // X resource ids keep their top three bits zero, so no client can own this one.
  const auto view = editor.open({0x7FFFFFF0}, 1.0, host);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), "the parent window does not exist");
}

TEST_F(HostWindow, AClickTakesTheKeyboardAndCaptureTakesItBackFromTheHost) {
  auto view = open_editor(parent, {200, 80}, 1.0, host);
  ASSERT_TRUE(view);
  view->show();
  ticks(*view, 2);
  const Window w = child();
  const auto focus = [&] {
    Window f = 0;
    int revert = 0;
    XGetInputFocus(display, &f, &revert);
    return f;
  };

  // A synthetic press sent straight to the child, so no real pointer is needed. It travels over
  // the host's connection and reaches the editor through its own event queue.
  XEvent press{};
  press.xbutton = XButtonEvent{ButtonPress, 0, True, display, w, DefaultRootWindow(display), 0, CurrentTime,
                               10, 10, 10, 10, 0, Button1, True};
  XSendEvent(display, w, False, ButtonPressMask, &press);
  XSync(display, False);
  ticks(*view, 2);
  EXPECT_EQ(focus(), w) << "a click gives the editor the keyboard";

  keyboard_capture().set_capture(true);
  int retakes = 0;
  // Each round the host takes the focus and one tick lets the editor answer. No key arrives to
  // refill the allowance of 32, so the last of the 33 rounds leaves the focus with the host.
  for (int i = 0; i < 33; ++i) {
    XSetInputFocus(display, parent, RevertToParent, CurrentTime);
    XSync(display, False);
    ticks(*view, 1);
    retakes += focus() == w ? 1 : 0;
  }
  EXPECT_EQ(retakes, 32) << "the allowance runs out";
  // The capture object is shared by the whole process, so closing the view also keeps this test
  // from affecting later ones.
  view.reset();
  EXPECT_FALSE(keyboard_capture().capturing()) << "destroying the window ends the capture";
}

}  // namespace
}  // namespace gui
