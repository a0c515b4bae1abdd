#pragma once
// The host-facing plug-in object: one per instance, behind the clap_plugin_t
// the host holds. Its methods are grouped by the host interface they serve,
// one source file per group.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clap-abi/clap.h"
#include "framework/bounded_queue.hpp"
#include "framework/log.hpp"
#include "framework/plugin.hpp"

namespace framework::detail {

inline constexpr const char* kModule = "framework::clap";
// Channels per port the adapter handles (the layouts have one or two).
inline constexpr std::uint32_t kMaxChannels = 8;

// Copies a text into a host's fixed buffer, cut at a UTF-8 character boundary
// when too long, always NUL-terminated.
inline void copy_text(std::string_view text, char* out, std::size_t capacity) noexcept {
  if (capacity == 0) return;
  std::size_t n = std::min(text.size(), capacity - 1);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Host calls never let an exception through: it is logged and the call fails.
template <class F, class R = std::invoke_result_t<F>>
R guarded(const char* call, R failed, F&& f) noexcept {
  try {
    return f();
  } catch (const std::exception& e) {
    ZEL_LOG_ERROR(kModule, "{}: {}", call, e.what());
  } catch (...) {
    ZEL_LOG_ERROR(kModule, "{}: unknown exception", call);
  }
  return failed;
}

struct HostExtensions {
  const clap_host_latency_t* latency = nullptr;
  const clap_host_params_t* params = nullptr;
  const clap_host_gui_t* gui = nullptr;
  const clap_host_thread_check_t* thread_check = nullptr;
  const clap_host_voice_info_t* voice_info = nullptr;
  const clap_host_state_t* state = nullptr;
  const clap_host_timer_support_t* timer_support = nullptr;
  const clap_host_posix_fd_support_t* posix_fd_support = nullptr;
};

// A parameter gesture or value the editor made, on its way to the host.
struct GuiParamEvent {
  std::uint16_t type;  // CLAP_EVENT_PARAM_GESTURE_BEGIN, _END or CLAP_EVENT_PARAM_VALUE
  clap_id param_id;
  double plain;
};

// The editor between the host's gui.create and gui.destroy.
struct GuiSession {
  double scale = 1.0;                 // physical pixels per logical pixel
  std::unique_ptr<EditorView> view;   // from set_parent on
  clap_id timer = CLAP_INVALID_ID;
  int fd = -1;                        // registered with the host's main loop
};

struct RemotePage {
  std::string section;
  std::string name;
  std::vector<clap_id> param_ids;  // at most CLAP_REMOTE_CONTROLS_COUNT
};

class ClapPlugin {
 public:
  ClapPlugin(const clap_host_t* host, const PluginInfo& info, std::unique_ptr<Plugin> plugin);

  static ClapPlugin& of(const clap_plugin_t* p) { return *static_cast<ClapPlugin*>(p->plugin_data); }
  const clap_plugin_t* clap() const noexcept { return &clap_; }

  // clap_plugin_t (clap_plugin.cpp)
  bool init();
  bool activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames);
  void deactivate();
  bool start_processing();
  void stop_processing();
  void reset();
  void reset_without_waiting() noexcept;
  clap_process_status process(const clap_process_t& process) noexcept;
  const void* extension(const char* id) const;
  void on_main_thread();

  // "clap.params" (clap_params.cpp)
  static const clap_plugin_params_t kParamsExtension;
  Param* find_param(clap_id id) const noexcept;
  void apply_event(const clap_event_header_t& event) noexcept;
  void apply_events(const clap_input_events_t* events) noexcept;

  // "clap.state" (clap_state.cpp)
  static const clap_plugin_state_t kStateExtension;
  bool save_state(const clap_ostream_t& stream) const;
  bool load_state(const clap_istream_t& stream);

  // "clap.audio-ports", "clap.audio-ports-config" (clap_ports.cpp)
  static const clap_plugin_audio_ports_t kAudioPortsExtension;
  static const clap_plugin_audio_ports_config_t kAudioPortsConfigExtension;
  const AudioLayout& layout() const noexcept { return info_.layouts[layout_index_.load()]; }

  // "clap.latency", "clap.tail", "clap.render", "clap.remote-controls/2" (clap_misc.cpp)
  static const clap_plugin_latency_t kLatencyExtension;
  static const clap_plugin_tail_t kTailExtension;
  static const clap_plugin_render_t kRenderExtension;
  static const clap_plugin_remote_controls_t kRemoteControlsExtension;
  void set_latency_from_audio(std::uint32_t samples) noexcept;
  static std::vector<RemotePage> build_remote_pages(const ParamList& params);

  // "clap.gui", "clap.timer-support", "clap.posix-fd-support" (clap_gui.cpp)
  static const clap_plugin_gui_t kGuiExtension;
  static const clap_plugin_timer_support_t kTimerExtension;
  static const clap_plugin_posix_fd_support_t kFdExtension;
  bool gui_create(std::string_view api, bool floating);
  void gui_destroy();
  bool gui_set_parent(const clap_window_t& window);
  bool gui_set_size(std::uint32_t width, std::uint32_t height);
  bool gui_get_size(std::uint32_t& width, std::uint32_t& height) const;
  void gui_tick();
  // Sends the editor's waiting gestures and values to the host; audio
  // thread in process, main thread in flush.
  void push_gui_events(const clap_output_events_t* out) noexcept;
  clap_id id_of(const Param& param) const noexcept;
  Param* writable(const Param& param) const noexcept;

 private:
  bool run_initialize();
  void run_reset() noexcept;

 public:
  // State, open to the extension tables of the other source files.
  clap_plugin_t clap_;
  const clap_host_t* host_;
  HostExtensions host_ext_;
  PluginInfo info_;
  std::unique_ptr<Plugin> plugin_;
  ParamList params_;                                   // host index order
  std::vector<std::pair<clap_id, std::uint32_t>> by_id_;  // sorted by id
  std::vector<RemotePage> remote_pages_;

  // Held around initialize, reset, process and state loading. The audio
  // thread only tries it: while a state loads, blocks pass through unchanged.
  std::mutex lock_;
  BufferConfig config_;                       // of the last activation; main thread
  std::atomic<bool> active_{false};
  std::atomic<bool> offline_{false};          // render mode the host asked for
  std::atomic<std::size_t> layout_index_{0};  // selected port configuration
  std::atomic<std::uint32_t> latency_{0};
  std::atomic<bool> latency_changed_{false};  // set on the audio thread
  // A reset asked for while a state load held the lock; the next process
  // that gets the lock runs it first.
  std::atomic<bool> reset_pending_{false};
  std::uint32_t reported_latency_ = 0;        // main thread

  // Editor: main thread, except the queue, which the audio thread drains.
  std::unique_ptr<Editor> editor_;
  std::unique_ptr<GuiContext> gui_context_;
  std::optional<GuiSession> gui_;
  BoundedQueue<GuiParamEvent> gui_events_{1024};
};

}  // namespace framework::detail
