// "clap.gui" of the host adapter around a fake editor: the host's timer and
// descriptor, sizes between physical and logical pixels, size requests, and
// the editor's edits reaching the host as gestures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "clap-abi/clap.h"
#include "framework/plugin.hpp"

namespace framework {
namespace {

// Filled by the fake view and editor but owned by the fixture, so it outlives both. A test can
// therefore still read it after the view is gone, which is how `destroyed` and the missing tick
// after a destroy are observed.
struct ViewLog {
  std::vector<WindowSize> sizes;
  int ticks = 0;
  int fd_calls = 0;
  bool shown = false;
  bool destroyed = false;
  std::uintptr_t parent = 0;
  double scale = 0.0;
  GuiContext* gui = nullptr;
};

class FakeView final : public EditorView {
 public:
  explicit FakeView(ViewLog& log) : log_(log) {}
  ~FakeView() override { log_.destroyed = true; }
  void set_size(WindowSize pixels) override { log_.sizes.push_back(pixels); }
  void show() override { log_.shown = true; }
  void hide() override { log_.shown = false; }
  void on_timer() override { ++log_.ticks; }
  void on_fd() override { ++log_.fd_calls; }
  // An arbitrary number, never opened or read. The fake host only stores it, so a test can
  // recognise it in `fds_alive`.
  int event_fd() const noexcept override { return 42; }

 private:
  ViewLog& log_;
};

class FakeEditor final : public Editor {
 public:
  explicit FakeEditor(ViewLog& log) : log_(log) {}
  EditorWindowState& window_state() noexcept override { return state; }
  base::Result<std::unique_ptr<EditorView>> open(ParentWindow parent, double scale, GuiContext& gui) override {
    log_.parent = parent.handle;
    log_.scale = scale;
    // Keeps the way back into the adapter, so a test can make edits itself as an open editor
    // would.
    log_.gui = &gui;
    return std::unique_ptr<EditorView>(std::make_unique<FakeView>(log_));
  }
  // Logical pixels. At scale 2.0 the host is told 2630 x 500.
  EditorWindowState state{{1315, 250}};

 private:
  ViewLog& log_;
};

class Params final : public ParamSet {
 public:
  ParamList list_params() override { return {{"gain", &gain, ""}}; }
  // The range is 20 wide, so normalized 0.75 is -10 + 0.75 * 20 = 5 dB, the number the gesture
  // test expects.
  FloatParam gain{{.name = "Gain", .default_value = 0.0f, .min = -10.0f, .max = 10.0f, .unit = " dB"}};
};

// `editor_` is a reference to the fixture's own pointer, so creating an editor here also tells the
// test where it lives. The fixture never owns that editor.
class EditorPlugin final : public Plugin {
 public:
  explicit EditorPlugin(ViewLog& log, FakeEditor*& editor) : log_(log), editor_(editor) {}
  ParamSet& params() noexcept override { return params_; }
  bool initialize(const AudioLayout&, const BufferConfig&, InitContext&) override { return true; }
  void reset() noexcept override {}
  ProcessStatus process(AudioBlock, ProcessContext&) noexcept override { return ProcessStatus::Continue; }
  std::unique_ptr<Editor> create_editor() override {
    auto e = std::make_unique<FakeEditor>(log_);
    // Taken before the return moves ownership out of `e`. The pointer is good only as long as the
    // caller keeps the editor.
    editor_ = e.get();
    return e;
  }
  Params params_;

 private:
  ViewLog& log_;
  FakeEditor*& editor_;
};

constexpr AudioLayout kLayouts[] = {{"Stereo", 2, 2}};

// Plays the host. The host tables hold plain C function pointers, so their lambdas can't capture
// anything; they find the fixture through `host_data` and leave their records in its members.
class Gui : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.clap_version = CLAP_VERSION_INIT;
    host_.host_data = this;
    host_.name = "test";
    // Ids are compared by content, not by address. `with_timers` is read at the moment of the
    // query, so a test has to clear it before `create()`.
    host_.get_extension = [](const clap_host_t* h, const char* id) noexcept -> const void* {
      auto* self = static_cast<Gui*>(h->host_data);
      const std::string_view name(id);
      if (name == CLAP_EXT_TIMER_SUPPORT) return self->with_timers ? &self->timers_ : nullptr;
      if (name == CLAP_EXT_POSIX_FD_SUPPORT) return &self->fds_;
      if (name == CLAP_EXT_GUI) return &self->host_gui_;
      if (name == CLAP_EXT_PARAMS) return &self->host_params_;
      return nullptr;
    };
    host_.request_restart = [](const clap_host_t*) noexcept {};
    host_.request_process = [](const clap_host_t*) noexcept {};
    host_.request_callback = [](const clap_host_t*) noexcept {};
    // The factory captures the fixture and publishes the address of the plugin's parameters.
    // `params` is thus valid only from the plugin's creation until its `destroy`.
    info_ = PluginInfo{nullptr, kLayouts, "1.0", [this] {
                         auto p = std::make_unique<EditorPlugin>(log, editor);
                         params = &p->params_;
                         return p;
                       }};
  }
  // Runs while the fixture's members are still alive: the view's destructor writes to `log`, and
  // unregistering goes through the host tables. `plugin` stays null when creation failed.
  void TearDown() override {
    if (plugin) plugin->destroy(plugin);
  }

  // Follows the order CLAP demands: extensions may be asked for only after `init`. The three
  // tables are fetched once and used by the tests directly.
  void create() {
    plugin = create_clap_plugin(&host_, info_);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    timer = static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
    fd = static_cast<const clap_plugin_posix_fd_support_t*>(plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
    ASSERT_NE(gui, nullptr);
    ASSERT_NE(timer, nullptr);
    ASSERT_NE(fd, nullptr);
  }

  // The scale has to come before the parent. `FakeEditor::open` receives both together, and the
  // parent handle is known only from `set_parent`, so a later scale would miss the opening of the
  // view.
  void open(double scale) {
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui->set_scale(plugin, scale));
    clap_window_t w{CLAP_WINDOW_API_X11, {}};
    // Just a recognisable number; no X11 window stands behind it, and the fake editor only records
    // it.
    w.x11 = 0x1234;
    ASSERT_TRUE(gui->set_parent(plugin, &w));
  }

  clap_host_t host_{};
  PluginInfo info_;
  ViewLog log;
  FakeEditor* editor = nullptr;
  Params* params = nullptr;
  const clap_plugin_t* plugin = nullptr;
  const clap_plugin_gui_t* gui = nullptr;
  const clap_plugin_timer_support_t* timer = nullptr;
  const clap_plugin_posix_fd_support_t* fd = nullptr;

  bool with_timers = true;
  std::vector<std::uint32_t> timer_periods;
  // Registrations minus removals, so zero after `destroy` shows that the timer was given back.
  int timers_alive = 0;
  std::vector<int> fds_alive;
  bool accept_resize = true;
  std::vector<WindowSize> resize_requests;
  int flush_requests = 0;

  // Registration and removal, in that order. Every timer gets id 7, so a test ticks 7 to reach the
  // adapter and another id to play a stranger's timer.
  clap_host_timer_support_t timers_{
      [](const clap_host_t* h, std::uint32_t period, clap_id* id) noexcept {
        auto* self = static_cast<Gui*>(h->host_data);
        self->timer_periods.push_back(period);
        ++self->timers_alive;
        *id = 7;
        return true;
      },
      [](const clap_host_t* h, clap_id id) noexcept {
        // Removal with a wrong id leaves the count up, so it shows as a timer still alive.
        static_cast<Gui*>(h->host_data)->timers_alive -= id == 7 ? 1 : 0;
        return true;
      },
  };
  clap_host_posix_fd_support_t fds_{
      [](const clap_host_t* h, int f, clap_posix_fd_flags_t) noexcept {
        static_cast<Gui*>(h->host_data)->fds_alive.push_back(f);
        return true;
      },
      [](const clap_host_t*, int, clap_posix_fd_flags_t) noexcept { return true; },
      [](const clap_host_t* h, int f) noexcept {
        std::erase(static_cast<Gui*>(h->host_data)->fds_alive, f);
        return true;
      },
  };
  clap_host_gui_t host_gui_{
      [](const clap_host_t*) noexcept {},
      [](const clap_host_t* h, std::uint32_t width, std::uint32_t height) noexcept {
        // The request is recorded before the answer is given, so refused requests are counted too.
        // Agreeing does not call the plugin's `set_size`.
        auto* self = static_cast<Gui*>(h->host_data);
        self->resize_requests.push_back({width, height});
        return self->accept_resize;
      },
      [](const clap_host_t*) noexcept { return true; },
      [](const clap_host_t*) noexcept { return true; },
      [](const clap_host_t*, bool) noexcept {},
  };
  clap_host_params_t host_params_{
      [](const clap_host_t*, clap_param_rescan_flags) noexcept {},
      [](const clap_host_t*, clap_id, clap_param_clear_flags) noexcept {},
      [](const clap_host_t* h) noexcept { ++static_cast<Gui*>(h->host_data)->flush_requests; },
  };
};

// Follows one editor through its whole life: refused APIs, opening, a second `create` refused,
// ticks and descriptor events, then `destroy`. The refused Win32 attempt comes first and must not
// block the real opening after it.
TEST_F(Gui, OffersEmbeddedX11OnlyAndRunsOnA15MsTimer) {
  create();
  EXPECT_TRUE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false));
  EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, true));
  EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_WAYLAND, false));
  EXPECT_FALSE(gui->create(plugin, CLAP_WINDOW_API_WIN32, false));
  open(1.0);
  EXPECT_EQ(timer_periods, std::vector<std::uint32_t>{15});
  EXPECT_EQ(log.parent, 0x1234u);
  EXPECT_EQ(fds_alive, std::vector<int>{42}) << "the window's descriptor goes to the host's loop";
  EXPECT_FALSE(gui->create(plugin, CLAP_WINDOW_API_X11, false)) << "one editor at a time";
  timer->on_timer(plugin, 7);
  timer->on_timer(plugin, 8);  // not our timer
  fd->on_fd(plugin, 42, CLAP_POSIX_FD_READ);
  EXPECT_EQ(log.ticks, 1);
  EXPECT_EQ(log.fd_calls, 1);
  ASSERT_TRUE(gui->show(plugin));
  EXPECT_TRUE(log.shown);
  gui->destroy(plugin);
  EXPECT_TRUE(log.destroyed);
  EXPECT_EQ(timers_alive, 0);
  EXPECT_TRUE(fds_alive.empty());
  // A late tick carrying the former id has to be harmless: the view is gone, and the count in
  // `log` stays at 1.
  timer->on_timer(plugin, 7);
  EXPECT_EQ(log.ticks, 1) << "no frames after destroy";
}

TEST_F(Gui, WithoutHostTimersThereIsNoEditor) {
  // Only the host's side is missing. `create()` still requires the plugin's own timer extension,
  // and the refusal comes from `gui->create`.
  with_timers = false;
  create();
  EXPECT_FALSE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
}

TEST_F(Gui, SizesAreLogicalInsidePhysicalOutside) {
  create();
  open(2.0);
  EXPECT_DOUBLE_EQ(log.scale, 2.0);
  std::uint32_t w = 0, h = 0;
  ASSERT_TRUE(gui->get_size(plugin, &w, &h));
  EXPECT_EQ(w, 2630u);
  EXPECT_EQ(h, 500u);
  // 2104 / 2 = 1052 and 412 / 2 = 206 go into the stored state, while the view receives the host's
  // physical numbers unchanged.
  ASSERT_TRUE(gui->set_size(plugin, 2104, 412));
  EXPECT_EQ(editor->state.size(), (WindowSize{1052, 206})) << "persisted in logical pixels";
  // Exactly one entry also means that opening the view sent it no size.
  ASSERT_EQ(log.sizes.size(), 1u);
  EXPECT_EQ(log.sizes.back(), (WindowSize{2104, 412}));
  // Zero and NaN are refused even though an editor is open with a valid scale.
  EXPECT_FALSE(gui->set_scale(plugin, 0.0));
  EXPECT_FALSE(gui->set_scale(plugin, std::nan("")));
}

TEST_F(Gui, ARequestedSizeFollowsOnlyWhenTheHostAgrees) {
  create();
  open(1.0);
  accept_resize = false;
  // The request sits in the editor's state, and the test looks for it at the host after the next
  // tick.
  editor->state.request_size({1052, 206});
  timer->on_timer(plugin, 7);
  ASSERT_EQ(resize_requests.size(), 1u);
  EXPECT_EQ(resize_requests[0], (WindowSize{1052, 206}));
  // A refusal leaves both sides alone: the view gets no size and the state keeps 1315 x 250.
  EXPECT_TRUE(log.sizes.empty());
  EXPECT_EQ(editor->state.size(), (WindowSize{1315, 250}));
  accept_resize = true;
  // The same size is asked for again. The fake host only says yes, so the new size in the state
  // and in the view must come from the adapter itself.
  editor->state.request_size({1052, 206});
  timer->on_timer(plugin, 7);
  EXPECT_EQ(editor->state.size(), (WindowSize{1052, 206}));
  ASSERT_EQ(log.sizes.size(), 1u);
  EXPECT_EQ(log.sizes.back(), (WindowSize{1052, 206}));
  EXPECT_EQ(log.ticks, 2);
}

// `out` holds the address of its own object, so an instance must stay where it was built; a copy
// would still append to the original.
struct Collected {
  std::vector<std::vector<std::uint8_t>> events;
  clap_output_events_t out{this, [](const clap_output_events_t* l, const clap_event_header_t* e) noexcept {
                             const auto* bytes = reinterpret_cast<const std::uint8_t*>(e);
                             // CLAP events differ in length and begin with a header that gives the
                             // full size, so the raw bytes are copied whole. The pushed pointer
                             // need not outlive the call.
                             static_cast<Collected*>(l->ctx)->events.emplace_back(bytes, bytes + e->size);
                             return true;
                           }};
};

TEST_F(Gui, EditsReachTheHostAsOneGestureOnTheNextFlush) {
  create();
  open(1.0);
  ASSERT_NE(log.gui, nullptr);
  log.gui->begin_edit(params->gain);
  log.gui->set_normalized(params->gain, 0.75);
  log.gui->end_edit(params->gain);
  EXPECT_DOUBLE_EQ(params->gain.plain(), 5.0) << "the value lands at once";
  // At least one, since the adapter may ask for a flush at each step of the edit.
  EXPECT_GE(flush_requests, 1);

  const auto* host_params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  Collected got;
  // Null stands for no incoming events, so all that is collected comes from the editor's edit.
  host_params->flush(plugin, nullptr, &got.out);
  ASSERT_EQ(got.events.size(), 3u);
  const auto header = [&](std::size_t i) { return reinterpret_cast<const clap_event_header_t*>(got.events[i].data()); };
  EXPECT_EQ(header(0)->type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(header(1)->type, CLAP_EVENT_PARAM_VALUE);
  EXPECT_EQ(header(2)->type, CLAP_EVENT_PARAM_GESTURE_END);
  const auto* value = reinterpret_cast<const clap_event_param_value_t*>(got.events[1].data());
  EXPECT_EQ(value->param_id, param_hash_id("gain"));
  // The event carries the plain value in dB, not the normalized 0.75.
  EXPECT_DOUBLE_EQ(value->value, 5.0);
  Collected again;
  host_params->flush(plugin, nullptr, &again.out);
  EXPECT_TRUE(again.events.empty()) << "each edit is sent once";
  EXPECT_EQ(log.gui->current_state().params.count("gain"), 1u);
}

}  // namespace
}  // namespace framework
