#pragma once
// A stand-in for a host's window on the test X server: a mapped top-level
// window on a display connection of its own, and a look at the first child
// window an editor made in it. No X11 header here: its macros would clash
// with the code under test.
#include <cstdint>

struct _XDisplay;

namespace test_support {

class HostWindow {
 public:
  HostWindow(unsigned width, unsigned height);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  _XDisplay* display() const noexcept { return display_; }
  unsigned long window() const noexcept { return window_; }
  // Waits until the server has handled every request so far.
  void sync() const;

  // The first child window, or 0.
  unsigned long child() const;

  struct Size {
    int width = 0;
    int height = 0;
  };
  // The child's size; zero without a child.
  Size child_size() const;

  // The child's size and how many of its pixels are not black; all zero
  // without a child. The child must lie inside the screen.
  struct Shot {
    int width = 0;
    int height = 0;
    long lit = 0;
  };
  Shot shot() const;

 private:
  _XDisplay* display_;
  unsigned long window_ = 0;
};

}  // namespace test_support
