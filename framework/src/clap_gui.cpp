// "clap.gui" with the host's timer and file-descriptor support: the editor
// is an embedded window of the host's own API, driven by a 15 ms host timer
// on the main thread. Sizes the host sees are physical pixels; the editor's
// window state holds logical ones.
#include <cmath>

#include "base/num.hpp"
#include "clap_plugin.hpp"

namespace framework::detail {
namespace {

constexpr std::uint32_t kFramePeriodMs = 15;

// The window API this build embeds into.
constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;

std::uint32_t scaled(std::uint32_t v, double factor) noexcept {
  return base::saturating_cast<std::uint32_t>(std::round(static_cast<double>(v) * factor));
}

// Edits of the editor: the value lands in the parameter at once (the audio
// thread and the next frame see it), and the gesture goes to the host with
// the next process or flush.
class ClapGuiContext final : public GuiContext {
 public:
  explicit ClapGuiContext(ClapPlugin& p) : p_(p) {}

  void begin_edit(const Param& param) override { send(CLAP_EVENT_PARAM_GESTURE_BEGIN, param, param.plain()); }
  void set_normalized(const Param& param, double normalized) override {
    // The editor holds the parameters read-only; the adapter's list has them writable.
    Param* writable = p_.writable(param);
    if (!writable || !writable->set_normalized(normalized)) return;
    send(CLAP_EVENT_PARAM_VALUE, param, param.plain());
  }
  void end_edit(const Param& param) override { send(CLAP_EVENT_PARAM_GESTURE_END, param, param.plain()); }
  SavedState current_state() const override {
    return capture_state(p_.params_, p_.plugin_->params(), std::string(p_.info_.state_version));
  }

 private:
  void send(std::uint16_t type, const Param& param, double plain) {
    const clap_id id = p_.id_of(param);
    if (id == CLAP_INVALID_ID) return;
    // A full queue drops the notice; the value itself is already set.
    if (!p_.gui_events_.try_push(GuiParamEvent{type, id, plain})) {
      ZEL_LOG_WARN(kModule, "editor event for parameter {} dropped: queue full", id);
    }
    if (p_.host_ext_.params && p_.host_ext_.params->request_flush) p_.host_ext_.params->request_flush(p_.host_);
  }
  ClapPlugin& p_;
};

}  // namespace

Param* ClapPlugin::writable(const Param& param) const noexcept {
  for (const auto& e : params_) {
    if (e.param == &param) return e.param;
  }
  return nullptr;
}

clap_id ClapPlugin::id_of(const Param& param) const noexcept {
  for (const auto& e : params_) {
    if (e.param == &param) return param_hash_id(e.id);
  }
  return CLAP_INVALID_ID;
}

void ClapPlugin::push_gui_events(const clap_output_events_t* out) noexcept {
  if (!out || !out->try_push) return;
  while (auto e = gui_events_.try_pop()) {
    if (e->type == CLAP_EVENT_PARAM_VALUE) {
      clap_event_param_value_t v{};
      v.header = {sizeof v, 0, CLAP_CORE_EVENT_SPACE_ID, e->type, 0};
      v.param_id = e->param_id;
      v.note_id = -1;
      v.port_index = v.channel = v.key = -1;
      v.value = e->plain;
      out->try_push(out, &v.header);
    } else {
      clap_event_param_gesture_t g{};
      g.header = {sizeof g, 0, CLAP_CORE_EVENT_SPACE_ID, e->type, 0};
      g.param_id = e->param_id;
      out->try_push(out, &g.header);
    }
  }
}

bool ClapPlugin::gui_create(std::string_view api, bool floating) {
  if (gui_ || floating || api != kWindowApi) return false;
  const auto* timers = host_ext_.timer_support;
  if (!timers || !timers->register_timer || !timers->unregister_timer) {
    ZEL_LOG_WARN(kModule, "gui.create: the host offers no timer support; the editor cannot run");
    return false;
  }
  GuiSession session;
  if (!timers->register_timer(host_, kFramePeriodMs, &session.timer)) return false;
  if (!gui_context_) gui_context_ = std::make_unique<ClapGuiContext>(*this);
  gui_ = std::move(session);
  return true;
}

void ClapPlugin::gui_destroy() {
  if (!gui_) return;
  if (gui_->fd >= 0 && host_ext_.posix_fd_support && host_ext_.posix_fd_support->unregister_fd) {
    host_ext_.posix_fd_support->unregister_fd(host_, gui_->fd);
  }
  host_ext_.timer_support->unregister_timer(host_, gui_->timer);
  gui_->view.reset();
  gui_.reset();
}

bool ClapPlugin::gui_set_parent(const clap_window_t& window) {
  if (!gui_ || gui_->view || !window.api || std::string_view(window.api) != kWindowApi) return false;
  auto view = editor_->open(ParentWindow{static_cast<std::uintptr_t>(window.x11)}, gui_->scale, *gui_context_);
  if (!view) {
    ZEL_LOG_ERROR(kModule, "editor window: {}", view.error());
    return false;
  }
  gui_->view = std::move(*view);
  const int fd = gui_->view->event_fd();
  const auto* fds = host_ext_.posix_fd_support;
  // Without fd support the timer alone takes the window's events.
  if (fd >= 0 && fds && fds->register_fd && fds->register_fd(host_, fd, CLAP_POSIX_FD_READ)) gui_->fd = fd;
  return true;
}

bool ClapPlugin::gui_get_size(std::uint32_t& width, std::uint32_t& height) const {
  const WindowSize s = editor_->window_state().size();
  const double scale = gui_ ? gui_->scale : 1.0;
  width = scaled(s.width, scale);
  height = scaled(s.height, scale);
  return true;
}

bool ClapPlugin::gui_set_size(std::uint32_t width, std::uint32_t height) {
  if (!gui_ || width == 0 || height == 0) return false;
  const double to_logical = 1.0 / gui_->scale;
  editor_->window_state().set_size({std::max(1u, scaled(width, to_logical)), std::max(1u, scaled(height, to_logical))});
  if (gui_->view) gui_->view->set_size({width, height});
  return true;
}

void ClapPlugin::gui_tick() {
  if (!gui_ || !gui_->view) return;
  // A size the editor asked for goes to the host first; the window follows
  // only when the host agrees.
  if (const auto wanted = editor_->window_state().take_requested_size()) {
    const std::uint32_t w = scaled(wanted->width, gui_->scale);
    const std::uint32_t h = scaled(wanted->height, gui_->scale);
    const auto* host_gui = host_ext_.gui;
    if (w > 0 && h > 0 && host_gui && host_gui->request_resize && host_gui->request_resize(host_, w, h)) {
      editor_->window_state().set_size(*wanted);
      gui_->view->set_size({w, h});
    }
  }
  gui_->view->on_timer();
}

const clap_plugin_gui_t ClapPlugin::kGuiExtension = {
    // is_api_supported
    [](const clap_plugin_t*, const char* api, bool floating) noexcept {
      return api && !floating && std::string_view(api) == kWindowApi;
    },
    // get_preferred_api
    [](const clap_plugin_t*, const char** api, bool* floating) noexcept {
      if (!api || !floating) return false;
      *api = kWindowApi;
      *floating = false;
      return true;
    },
    // create
    [](const clap_plugin_t* p, const char* api, bool floating) noexcept {
      return guarded("gui.create", false, [&] { return api && of(p).gui_create(api, floating); });
    },
    // destroy
    [](const clap_plugin_t* p) noexcept {
      guarded("gui.destroy", 0, [&] {
        of(p).gui_destroy();
        return 0;
      });
    },
    // set_scale: a scale that is not a positive finite number is refused
    [](const clap_plugin_t* p, double scale) noexcept {
      ClapPlugin& self = of(p);
      if (!self.gui_ || !(std::isfinite(scale) && scale > 0.0)) return false;
      self.gui_->scale = scale;
      return true;
    },
    // get_size
    [](const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) noexcept {
      return width && height && of(p).gui_get_size(*width, *height);
    },
    // can_resize: the panel scales to whatever the window is
    [](const clap_plugin_t*) noexcept { return true; },
    // get_resize_hints
    [](const clap_plugin_t*, clap_gui_resize_hints_t* hints) noexcept {
      if (!hints) return false;
      *hints = clap_gui_resize_hints_t{true, true, false, 0, 0};
      return true;
    },
    // adjust_size: any size of at least one pixel
    [](const clap_plugin_t*, std::uint32_t* width, std::uint32_t* height) noexcept {
      if (!width || !height) return false;
      *width = std::max(*width, 1u);
      *height = std::max(*height, 1u);
      return true;
    },
    // set_size
    [](const clap_plugin_t* p, std::uint32_t width, std::uint32_t height) noexcept {
      return guarded("gui.set_size", false, [&] { return of(p).gui_set_size(width, height); });
    },
    // set_parent
    [](const clap_plugin_t* p, const clap_window_t* window) noexcept {
      return guarded("gui.set_parent", false, [&] { return window && of(p).gui_set_parent(*window); });
    },
    // set_transient: only embedded windows
    [](const clap_plugin_t*, const clap_window_t*) noexcept { return false; },
    // suggest_title
    [](const clap_plugin_t*, const char*) noexcept {},
    // show
    [](const clap_plugin_t* p) noexcept {
      return guarded("gui.show", false, [&] {
        ClapPlugin& self = of(p);
        if (!self.gui_ || !self.gui_->view) return false;
        self.gui_->view->show();
        return true;
      });
    },
    // hide
    [](const clap_plugin_t* p) noexcept {
      return guarded("gui.hide", false, [&] {
        ClapPlugin& self = of(p);
        if (!self.gui_ || !self.gui_->view) return false;
        self.gui_->view->hide();
        return true;
      });
    },
};

const clap_plugin_timer_support_t ClapPlugin::kTimerExtension = {
    [](const clap_plugin_t* p, clap_id timer_id) noexcept {
      guarded("on_timer", 0, [&] {
        ClapPlugin& self = of(p);
        if (self.gui_ && self.gui_->timer == timer_id) self.gui_tick();
        return 0;
      });
    },
};

const clap_plugin_posix_fd_support_t ClapPlugin::kFdExtension = {
    [](const clap_plugin_t* p, int fd, clap_posix_fd_flags_t) noexcept {
      guarded("on_fd", 0, [&] {
        ClapPlugin& self = of(p);
        if (self.gui_ && self.gui_->view && self.gui_->fd == fd) self.gui_->view->on_fd();
        return 0;
      });
    },
};

}  // namespace framework::detail
