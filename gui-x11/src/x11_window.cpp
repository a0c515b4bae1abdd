// The X11 child window with its GLX context. Each window has a display
// connection of its own, so the host's connection and its event queue are
// never touched; X errors of our requests are trapped where they can happen,
// since Xlib's default handler ends the process.
#include <algorithm>

#include "gui-x11/keyboard_capture.hpp"
#include "gui-x11/platform_window.hpp"
// After our own headers: Xlib's macros (None, Status) would clash with them.
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace gui {
namespace {

// Traps the X errors of the requests between construction and `failed()`;
// the previous handler comes back on destruction. Main thread only.
class ErrorTrap {
 public:
  // Xlib's handler is a plain function without a user pointer, so the error code lives in a static
  // member that each new trap clears.
  explicit ErrorTrap(Display* display) : display_(display) {
    error_ = 0;
    previous_ = XSetErrorHandler(&ErrorTrap::handle);
  }
  // An error still under way at this point goes to the previous handler, so `failed()` has to be
  // called before the trap ends.
  ~ErrorTrap() { XSetErrorHandler(previous_); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server to answer everything so far.
  bool failed() {
    // Requests are buffered and their errors arrive later; the round trip brings in those of
    // everything sent so far. An error stays recorded, so later calls on the same trap report it
    // too.
    XSync(display_, False);
    return error_ != 0;
  }

 private:
  static int handle(Display*, XErrorEvent* e) {
    error_ = e->error_code;
    return 0;
  }
  static inline int error_ = 0;
  Display* display_;
  XErrorHandler previous_;
};

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

// X sizes are 16-bit: a size restored from a saved state or asked for by a
// host is kept within what the server takes.
constexpr std::uint32_t kMaxSide = 16384;
// The lower bound matters as much as the upper one, since X refuses a window with a zero side. A
// size of 0 by 4000000000 becomes 1 by 16384.
WindowSize window_size(WindowSize s) {
  return {std::clamp(s.width, 1u, kMaxSide), std::clamp(s.height, 1u, kMaxSide)};
}

// StructureNotifyMask brings the ConfigureNotify events that keep size_ current, and
// FocusChangeMask the FocusOut events that start a retake of the focus.
constexpr long kEventMask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask |
                            StructureNotifyMask;

// The keysym already reflects Shift and Num Lock. Letters are therefore listed in both cases,
// Shift+Tab may arrive as XK_ISO_Left_Tab, and the XK_KP_ movement keys are the keypad without Num
// Lock. Anything unlisted is Unnamed, but on_key still passes on its modifiers and text.
Key key_of(KeySym sym) {
  switch (sym) {
    case XK_Tab: case XK_ISO_Left_Tab: return Key::Tab;
    case XK_Left: case XK_KP_Left: return Key::Left;
    case XK_Right: case XK_KP_Right: return Key::Right;
    case XK_Up: case XK_KP_Up: return Key::Up;
    case XK_Down: case XK_KP_Down: return Key::Down;
    case XK_Page_Up: case XK_KP_Page_Up: return Key::PageUp;
    case XK_Page_Down: case XK_KP_Page_Down: return Key::PageDown;
    case XK_Home: case XK_KP_Home: return Key::Home;
    case XK_End: case XK_KP_End: return Key::End;
    case XK_Insert: case XK_KP_Insert: return Key::Insert;
    case XK_Delete: case XK_KP_Delete: return Key::Delete;
    case XK_BackSpace: return Key::Backspace;
    case XK_space: return Key::Space;
    case XK_Return: return Key::Enter;
    case XK_Escape: return Key::Escape;
    case XK_KP_Enter: return Key::KeypadEnter;
    case XK_a: case XK_A: return Key::A;
    case XK_c: case XK_C: return Key::C;
    case XK_v: case XK_V: return Key::V;
    case XK_x: case XK_X: return Key::X;
    case XK_y: case XK_Y: return Key::Y;
    case XK_z: case XK_Z: return Key::Z;
    default: return Key::Unnamed;
  }
}

// The modifiers after this key event: the event's state is the one before it.
Modifiers modifiers_of(unsigned state, KeySym sym, bool pressed) {
  // Pressing Ctrl alone arrives without ControlMask and releasing it arrives with the mask still
  // set. The switch below corrects just the modifier whose own key this is: true on the press,
  // false on the release.
  Modifiers m{(state & ControlMask) != 0, (state & ShiftMask) != 0, (state & Mod1Mask) != 0,
              (state & Mod4Mask) != 0};
  switch (sym) {
    case XK_Control_L: case XK_Control_R: m.ctrl = pressed; break;
    case XK_Shift_L: case XK_Shift_R: m.shift = pressed; break;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: m.alt = pressed; break;
    case XK_Super_L: case XK_Super_R: m.super = pressed; break;
    default: break;
  }
  return m;
}

// The character a key press types, or 0: Latin-1 keysyms are their own code
// points, Unicode keysyms carry theirs; control characters type nothing.
char32_t text_of(KeySym sym, const char* latin1, int length) {
  char32_t c = 0;
  // Keysym 0x01000416 gives U+0416. The range starts at 0x100 above the offset, as lower code
  // points come through the Latin-1 branch.
  if (sym >= 0x01000100 && sym <= 0x0110FFFF) {
    c = static_cast<char32_t>(sym - 0x01000000);
  } else if (length == 1) {
    // Without the unsigned cast a byte such as 0xE4 could turn negative and widen to a huge code
    // point.
    c = static_cast<unsigned char>(latin1[0]);
  }
  return c >= 0x20 && c != 0x7F ? c : 0;
}

class X11Window final : public PlatformWindow {
 public:
  // Also cleans up after a build that stopped halfway, which is why the handles are tested before
  // they are released. The context goes before the window it draws to, and the connection last,
  // because the other calls need it.
  ~X11Window() override {
    keyboard_capture().remove_window(window_);
    if (context_) {
      // A context that is still current would only be marked for destruction, so it is released
      // first.
      if (glXGetCurrentContext() == context_) glXMakeCurrent(display_, None, nullptr);
      glXDestroyContext(display_, context_);
    }
    if (window_) XDestroyWindow(display_, window_);
    if (colormap_) XFreeColormap(display_, colormap_);
    if (visual_) XFree(visual_);
    XCloseDisplay(display_);
  }

  static base::Result<std::unique_ptr<PlatformWindow>> open(Window parent, WindowSize pixels) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return base::fail("cannot open the X display");
    std::unique_ptr<X11Window> w(new X11Window(display));
    // On failure `w` is destroyed on return, and its destructor frees whatever build had already
    // made.
    if (const auto s = w->build(parent, pixels); !s) return s.failure();
    return std::unique_ptr<PlatformWindow>(std::move(w));
  }

  WindowSize size() const noexcept override { return size_; }

  void set_size(WindowSize pixels) override {
    // size_ takes the requested value at once, so size() is right before the server answers; a
    // later ConfigureNotify overwrites it with the actual size.
    size_ = window_size(pixels);
    XResizeWindow(display_, window_, size_.width, size_.height);
    // Xlib buffers requests, so without the flush the resize could wait until the next event poll
    // or round trip.
    XFlush(display_);
  }

  void show() override {
    XMapRaised(display_, window_);
    XFlush(display_);
  }

  void hide() override {
    XUnmapWindow(display_, window_);
    XFlush(display_);
  }

  // Lets the caller wait for input on this connection. Xlib may already have read events into its
  // own queue during a round trip, so a quiet descriptor does not prove that none are waiting.
  int event_fd() const noexcept override { return ConnectionNumber(display_); }

  // Drains the queue and hands each translated event to the sink in order. A lost focus is only
  // noted inside the loop and answered after it, so several FocusOut events in one batch cost at
  // most one retake.
  void take_events(const std::function<void(const WindowEvent&)>& sink) override {
    bool retake = false;
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.xany.window != window_) continue;
      switch (e.type) {
        case ConfigureNotify:
          // This also catches resizes that did not come through set_size.
          size_ = {static_cast<std::uint32_t>(e.xconfigure.width), static_cast<std::uint32_t>(e.xconfigure.height)};
          break;
        case MotionNotify:
          sink(MouseMove{static_cast<float>(e.xmotion.x), static_cast<float>(e.xmotion.y)});
          break;
        case EnterNotify:
          // The pointer can enter without a motion event, so the entry point is reported as a
          // move.
          sink(MouseMove{static_cast<float>(e.xcrossing.x), static_cast<float>(e.xcrossing.y)});
          break;
        case LeaveNotify:
          sink(MouseLeave{});
          break;
        case ButtonPress:
        case ButtonRelease:
          on_button(e.xbutton, sink);
          break;
        case KeyPress:
        case KeyRelease:
          on_key(e.xkey, sink);
          break;
        case FocusIn:
          sink(FocusChange{true});
          break;
        case FocusOut:
          // Our own "take the focus back" event, answered once the queue is empty.
          if (keyboard_capture().capturing()) retake = true;
          sink(FocusChange{false});
          break;
        default:
          break;
      }
    }
    // Capture is tested again because a sink call may have switched it off. take_retake() stands
    // last since it spends from a limited allowance, which must not shrink when the window already
    // has the focus.
    if (retake && keyboard_capture().capturing() && !has_focus() && keyboard_capture().take_retake()) take_focus();
  }

  bool make_current() override { return glXMakeCurrent(display_, window_, context_) == True; }
  void release_current() override { glXMakeCurrent(display_, None, nullptr); }
  void swap_buffers() override { glXSwapBuffers(display_, window_); }

 private:
  explicit X11Window(Display* display) : display_(display) {}

  // Makes the X and GLX objects in the order they depend on each other: configuration, visual,
  // colormap, window, context. Each is stored in its member as soon as it exists, so an early
  // return leaves it to the destructor. One trap covers the whole sequence.
  base::Result<void> build(Window parent, WindowSize pixels) {
    ErrorTrap trap(display_);
    XWindowAttributes parent_attributes;
    // A bad parent id raises an X error as well as a zero return; the trap keeps that error from
    // ending the process.
    if (!XGetWindowAttributes(display_, parent, &parent_attributes) || trap.failed()) {
      return base::fail("the parent window does not exist");
    }
    int glx_major = 0, glx_minor = 0;
    // Frame-buffer configurations, used below, came with GLX 1.3: 1.2 is refused, while 1.4 and
    // 2.0 pass.
    if (!glXQueryVersion(display_, &glx_major, &glx_minor) || glx_major < 1 || (glx_major == 1 && glx_minor < 3)) {
      return base::fail("the X server offers no GLX 1.3");
    }
    const int screen = XScreenNumberOfScreen(parent_attributes.screen);
    // The colour and stencil sizes are minimums, while a depth size of 0 prefers configurations
    // without a depth buffer.
    static constexpr int kConfig[] = {
        GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
        GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
        GLX_DEPTH_SIZE, 0, GLX_STENCIL_SIZE, 8, GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display_, screen, kConfig, &count);
    if (!configs || count == 0) {
      if (configs) XFree(configs);
      return base::fail("no GLX frame-buffer configuration with 8-bit RGB and a stencil");
    }
    // GLX sorts the matches best first. Only the array is freed below; the configuration handle
    // stays valid.
    const GLXFBConfig config = configs[0];
    XFree(configs);
    visual_ = glXGetVisualFromFBConfig(display_, config);
    if (!visual_) return base::fail("the GLX configuration has no X visual");

    const Window root = RootWindow(display_, screen);
    // The chosen visual may differ from the parent's, and a window cannot inherit a colormap made
    // for another visual.
    colormap_ = XCreateColormap(display_, root, visual_->visual, AllocNone);
    XSetWindowAttributes a{};
    a.colormap = colormap_;
    a.event_mask = kEventMask;
    // An explicit border pixel is needed even at border width 0: the default copies the parent's
    // border, which fails with BadMatch when the depths differ.
    a.border_pixel = 0;
    a.background_pixel = 0;
    size_ = window_size(pixels);
    window_ = XCreateWindow(display_, parent, 0, 0, size_.width, size_.height, 0, visual_->depth, InputOutput,
                            visual_->visual, CWColormap | CWEventMask | CWBorderPixel | CWBackPixel, &a);
    if (trap.failed() || !window_) {
      // XCreateWindow returns an id chosen on the client side even if the server refuses the
      // window. Clearing it keeps the destructor from destroying a window that never existed.
      window_ = 0;
      return base::fail("cannot create the child window");
    }
    // Embedders that speak XEmbed see a client that maps itself (version 0, flags 0).
    const Atom xembed_info = XInternAtom(display_, "_XEMBED_INFO", False);
    // Xlib takes format 32 property data as an array of long, even where long has 64 bits.
    const long info[2] = {0, 0};
    XChangeProperty(display_, window_, xembed_info, xembed_info, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);

    // A non-null pointer does not prove that the server supports the call, so the result is also
    // checked through the trap.
    const auto create_context = reinterpret_cast<CreateContextAttribs>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (!create_context) return base::fail("GLX cannot create OpenGL 3.2 core contexts");
    static constexpr int kContext[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
                                       GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    context_ = create_context(display_, config, nullptr, True, kContext);
    if (trap.failed() || !context_) {
      // A refused context must not reach glXDestroyContext in the destructor.
      context_ = nullptr;
      return base::fail("cannot create an OpenGL 3.2 core context");
    }
    // Registration comes last, so a window that failed to build is never added.
    keyboard_capture().add_window(window_);
    return {};
  }

  // Asks the server instead of tracking focus events, which may still sit in the queue. Each call
  // costs a round trip.
  bool has_focus() const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == window_;
  }

  // Only a viewable window takes the focus: a refusal is trapped and ignored.
  void take_focus() {
    ErrorTrap trap(display_);
    // If the window stops being viewable while it holds the focus, the focus falls back to its
    // parent. The failed() call that follows is there for its wait, so that a refusal arrives
    // while the trap is still set.
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    (void)trap.failed();
  }

  void on_button(const XButtonEvent& b, const std::function<void(const WindowEvent&)>& sink) {
    const bool pressed = b.type == ButtonPress;
    // The position goes first, so the click lands in the right place even if no motion event came
    // before it.
    sink(MouseMove{static_cast<float>(b.x), static_cast<float>(b.y)});
    // A click in the editor gives it the keyboard, whatever the capture.
    if (pressed && !has_focus()) take_focus();
    switch (b.button) {
      case Button1: sink(MouseButtonEvent{MouseButton::Left, pressed}); break;
      case Button2: sink(MouseButtonEvent{MouseButton::Middle, pressed}); break;
      case Button3: sink(MouseButtonEvent{MouseButton::Right, pressed}); break;
      // X reports wheel steps as buttons 4 to 7, each with a press and a release. Only the press
      // counts, or one notch would scroll twice.
      case Button4: if (pressed) sink(MouseWheel{0.0f, 1.0f}); break;
      case Button5: if (pressed) sink(MouseWheel{0.0f, -1.0f}); break;
      case 6: if (pressed) sink(MouseWheel{-1.0f, 0.0f}); break;
      case 7: if (pressed) sink(MouseWheel{1.0f, 0.0f}); break;
      case 8: sink(MouseButtonEvent{MouseButton::Extra1, pressed}); break;
      case 9: sink(MouseButtonEvent{MouseButton::Extra2, pressed}); break;
      default: break;
    }
  }

  void on_key(XKeyEvent& k, const std::function<void(const WindowEvent&)>& sink) {
    const bool pressed = k.type == KeyPress;
    char latin1[8];
    KeySym sym = NoSymbol;
    const int length = XLookupString(&k, latin1, sizeof latin1, &sym, nullptr);
    // Presses and releases both count as delivered keys, and the capture is told before the sink
    // runs.
    keyboard_capture().key_delivered();
    // The key event precedes its text. A release sends no text, so a character is typed once per
    // press.
    sink(KeyEvent{key_of(sym), pressed, modifiers_of(k.state, sym, pressed)});
    if (pressed) {
      if (const char32_t c = text_of(sym, latin1, length)) sink(TextInput{c});
    }
  }

  Display* display_;
  Window window_ = 0;
  Colormap colormap_ = 0;
  XVisualInfo* visual_ = nullptr;
  GLXContext context_ = nullptr;
  WindowSize size_;
};

}  // namespace

// The parent comes as a plain integer and is an X window id; build checks that it exists.
base::Result<std::unique_ptr<PlatformWindow>> open_child_window(std::uintptr_t parent, WindowSize pixels) {
  return X11Window::open(static_cast<Window>(parent), pixels);
}

}  // namespace gui
