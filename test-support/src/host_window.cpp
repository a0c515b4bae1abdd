/*
 * Plays the host's side of an embedded editor on an X server, over its own connection. The child
 * window is looked up afresh on each call, so an editor may come and go between calls.
 */
#include "xvfb/host_window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

namespace test_support {

HostWindow::HostWindow(unsigned width, unsigned height) : display_(XOpenDisplay(nullptr)) {
  if (!display_) {
    std::fprintf(stderr, "cannot open the test X display\n");
    std::abort();
  }
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0, 0, 0);
  XMapWindow(display_, window_);
  // Without this the requests could still sit in the client's buffer when another connection uses
  // the window.
  XSync(display_, False);
}

HostWindow::~HostWindow() {
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

void HostWindow::sync() const { XSync(display_, False); }

unsigned long HostWindow::child() const {
  Window root = 0, up = 0, *children = nullptr;
  unsigned n = 0;
  XQueryTree(display_, window_, &root, &up, &children, &n);
  // The server lists children bottom-most first, so this is the lowest in the stack.
  const Window c = n > 0 ? children[0] : 0;
  if (children) XFree(children);
  return c;
}

HostWindow::Size HostWindow::child_size() const {
  const Window w = child();
  if (!w) return {};
  XWindowAttributes a;
  XGetWindowAttributes(display_, w, &a);
  return {a.width, a.height};
}

HostWindow::Shot HostWindow::shot() const {
  Shot s;
  const Window w = child();
  if (!w) return s;
  XWindowAttributes a;
  XGetWindowAttributes(display_, w, &a);
  s.width = a.width;
  s.height = a.height;
  XImage* image = XGetImage(display_, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return s;
  // The mask drops bits above the 24 colour bits, which may be padding or alpha.
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) s.lit += (XGetPixel(image, x, y) & 0xFFFFFF) != 0 ? 1 : 0;
  XDestroyImage(image);
  return s;
}

}  // namespace test_support
