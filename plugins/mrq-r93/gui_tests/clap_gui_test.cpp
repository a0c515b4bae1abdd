// The built plug-in library's editor, opened through "clap.gui" in a window
// of a stand-in host on a private X server, driven by the host's timer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "clap-abi/clap.h"
#include "xvfb/host_window.hpp"
#include "xvfb/xvfb_server.hpp"

namespace {

// Plays the host for one plug-in instance. The callbacks it hands out record the timer and
// descriptors that the plug-in registers, and ticks() plays those records back as host events.
// host_data points at the fixture, since the callbacks are plain function pointers and cannot
// capture it.
class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept mapped after dlclose, so that a leak report can name our code.
    library_ = dlopen(ZEL_CLAP_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library_, nullptr) << dlerror();
    entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(library_, "clap_entry"));
    ASSERT_NE(entry_, nullptr);
    ASSERT_TRUE(entry_->init(ZEL_CLAP_PATH));
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_NE(factory, nullptr);

    host_.clap_version = CLAP_VERSION_INIT;
    host_.host_data = this;
    host_.name = "gui test";
    // Only the timer and descriptor extensions are offered; any other id gets null. The pointers
    // lead into the fixture, so they hold until TearDown has destroyed the plug-in.
    host_.get_extension = [](const clap_host_t* h, const char* id) noexcept -> const void* {
      auto* self = static_cast<Host*>(h->host_data);
      // Ids are compared by content, because the library's copy of the text may sit at another
      // address.
      const std::string_view name(id);
      if (name == CLAP_EXT_TIMER_SUPPORT) return &self->timers_;
      if (name == CLAP_EXT_POSIX_FD_SUPPORT) return &self->fds_;
      return nullptr;
    };
    host_.request_restart = [](const clap_host_t*) noexcept {};
    host_.request_process = [](const clap_host_t*) noexcept {};
    host_.request_callback = [](const clap_host_t*) noexcept {};
    plugin_ = factory->create_plugin(factory, &host_, factory->get_plugin_descriptor(factory, 0)->id);
    ASSERT_NE(plugin_, nullptr);
    ASSERT_TRUE(plugin_->init(plugin_));
  }

  // Undoes SetUp in reverse order. googletest runs it even when an assertion in SetUp failed,
  // hence the null checks.
  void TearDown() override {
    if (plugin_) plugin_->destroy(plugin_);
    if (entry_) entry_->deinit();
    if (library_) dlclose(library_);
  }

  // Each round reports every registered descriptor as readable, whether or not data waits, then
  // fires the timer. Rounds are about 2 ms apart, not the 15 ms asked for. `fds` must not change
  // while on_fd runs, since that would invalidate the loop.
  void ticks(int n) {
    const auto* t = static_cast<const clap_plugin_timer_support_t*>(
        plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
    const auto* f = static_cast<const clap_plugin_posix_fd_support_t*>(
        plugin_->get_extension(plugin_, CLAP_EXT_POSIX_FD_SUPPORT));
    for (int i = 0; i < n; ++i) {
      for (const int fd : fds) f->on_fd(plugin_, fd, CLAP_POSIX_FD_READ);
      t->on_timer(plugin_, timer_id);
      host_window_.sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  test_support::HostWindow::Shot shot() const { return host_window_.shot(); }

  std::string saved_state() {
    const auto* state = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    std::string text;
    // Every write is taken whole and appended, so a state saved in several pieces ends up as one
    // string.
    clap_ostream_t out{&text, [](const clap_ostream_t* s, const void* data, std::uint64_t size) noexcept {
                         static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(data), size);
                         return static_cast<std::int64_t>(size);
                       }};
    EXPECT_TRUE(state->save(plugin_, &out));
    return text;
  }

  void* library_ = nullptr;
  const clap_plugin_entry_t* entry_ = nullptr;
  clap_host_t host_{};
  const clap_plugin_t* plugin_ = nullptr;
  test_support::HostWindow host_window_{1400, 300};

  clap_id timer_id = CLAP_INVALID_ID;
  // Registrations minus removals: back at 0 once the editor has released its timer.
  int timers_alive = 0;
  std::vector<int> fds;
  clap_host_timer_support_t timers_{
      [](const clap_host_t* h, std::uint32_t period, clap_id* id) noexcept {
        auto* self = static_cast<Host*>(h->host_data);
        // Any other period is refused, which leaves timer_id invalid and the count untouched.
        if (period != 15) return false;
        *id = self->timer_id = 3;
        ++self->timers_alive;
        return true;
      },
      [](const clap_host_t* h, clap_id) noexcept {
        --static_cast<Host*>(h->host_data)->timers_alive;
        return true;
      },
  };
  clap_host_posix_fd_support_t fds_{
      [](const clap_host_t* h, int fd, clap_posix_fd_flags_t) noexcept {
        static_cast<Host*>(h->host_data)->fds.push_back(fd);
        return true;
      },
      [](const clap_host_t*, int, clap_posix_fd_flags_t) noexcept { return true; },
      [](const clap_host_t* h, int fd) noexcept {
        std::erase(static_cast<Host*>(h->host_data)->fds, fd);
        return true;
      },
  };
};

TEST_F(Host, EditorOpensDrawsResizesAndCloses) {
  const auto* gui = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
  ASSERT_NE(gui, nullptr) << "the plug-in offers an editor";
  ASSERT_TRUE(gui->create(plugin_, CLAP_WINDOW_API_X11, false));
  ASSERT_TRUE(gui->set_scale(plugin_, 1.0));
  std::uint32_t w = 0, h = 0;
  ASSERT_TRUE(gui->get_size(plugin_, &w, &h));
  EXPECT_EQ(w, 1315u);
  EXPECT_EQ(h, 250u);
  clap_window_t parent{CLAP_WINDOW_API_X11, {}};
  parent.x11 = host_window_.window();
  ASSERT_TRUE(gui->set_parent(plugin_, &parent));
  EXPECT_EQ(fds.size(), 1u);
  ASSERT_TRUE(gui->show(plugin_));
  ticks(4);
  auto s = shot();
  EXPECT_EQ(s.width, 1315);
  EXPECT_EQ(s.height, 250);
  // At 1315 × 250 more than 164375 pixels must be lit, so a blank or barely painted window fails.
  EXPECT_GT(s.lit, s.width * s.height / 2) << "a frame was drawn";

  ASSERT_TRUE(gui->set_size(plugin_, 1052, 206));
  ticks(3);
  s = shot();
  EXPECT_EQ(s.width, 1052);
  EXPECT_EQ(s.height, 206);
  EXPECT_GT(s.lit, s.width * s.height / 2);
  // The size is itself JSON text stored as a string inside the state, so its quotes appear there
  // with backslashes.
  EXPECT_NE(saved_state().find(R"(\"size\":[1052,206])"), std::string::npos) << "the size is persisted";

  ASSERT_TRUE(gui->hide(plugin_));
  gui->destroy(plugin_);
  // Destroying the editor must give back both registrations, or the host would go on calling into
  // a closed editor.
  EXPECT_EQ(timers_alive, 0);
  EXPECT_TRUE(fds.empty());
  host_window_.sync();
  EXPECT_EQ(shot().width, 0) << "the window is gone";

  // A second opening gets a fresh window and context.
  ASSERT_TRUE(gui->create(plugin_, CLAP_WINDOW_API_X11, false));
  ASSERT_TRUE(gui->set_parent(plugin_, &parent));
  ASSERT_TRUE(gui->show(plugin_));
  ticks(2);
  // The new window opens at 1052 rather than the default 1315: the resized width outlives the
  // destroyed editor.
  EXPECT_EQ(shot().width, 1052);
  gui->destroy(plugin_);
}

}  // namespace

// A main of its own is needed to register the X server environment before the tests run;
// googletest takes ownership of the object and deletes it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new test_support::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
