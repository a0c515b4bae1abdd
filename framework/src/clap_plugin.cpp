// The plug-in object's lifecycle and audio processing.
#include "clap_plugin.hpp"

#include <algorithm>
#include <cstring>

#include "base/format.hpp"
#include "framework/denormals.hpp"
#include "framework/panic.hpp"

namespace framework::detail {
namespace {

// Used while lock_ is held by run_initialize. It only stores the latency: activate and load_state
// compare it with reported_latency_ afterwards and decide what the host is told.
class ActivationContext final : public InitContext {
 public:
  explicit ActivationContext(ClapPlugin& p) : p_(p) {}
  void set_latency(std::uint32_t samples) override { p_.latency_.store(samples); }

 private:
  ClapPlugin& p_;
};

// Lives for one piece of a block and carries the transport valid for it. A latency set here comes
// from the audio thread, so it takes the route through the main thread.
class PieceContext final : public ProcessContext {
 public:
  PieceContext(ClapPlugin& p, const clap_event_transport_t* transport) : p_(p), transport_(transport) {}
  const clap_event_transport_t* transport() const noexcept override { return transport_; }
  void set_latency(std::uint32_t samples) noexcept override { p_.set_latency_from_audio(samples); }

 private:
  ClapPlugin& p_;
  const clap_event_transport_t* transport_;
};

// The cast is unchecked, so T must be the struct that belongs to id. Null means the host lacks the
// extension, and callers test for it before use.
template <class T>
const T* host_extension(const clap_host_t* host, const char* id) {
  return host->get_extension ? static_cast<const T*>(host->get_extension(host, id)) : nullptr;
}

bool is_core(const clap_event_header_t& e, std::uint16_t type) {
  return e.space_id == CLAP_CORE_EVENT_SPACE_ID && e.type == type;
}

}  // namespace

ClapPlugin::ClapPlugin(const clap_host_t* host, const PluginInfo& info, std::unique_ptr<Plugin> plugin)
    : host_(host), info_(info), plugin_(std::move(plugin)) {
  params_ = plugin_->params().list_params();
  for (std::uint32_t i = 0; i < params_.size(); ++i) by_id_.emplace_back(param_hash_id(params_[i].id), i);
  // Both the duplicate check below and the binary search in find_param depend on this order.
  std::sort(by_id_.begin(), by_id_.end());
  for (std::size_t i = 1; i < by_id_.size(); ++i) {
    // Once sorted, equal ids are neighbours, so one pass finds them: 4, 7, 7 is caught at i = 2.
    // Two different text ids can hash to the same number, and find_param would then reach only one
    // of them.
    if (by_id_[i].first == by_id_[i - 1].first) {
      panic(base::format("parameters \"{}\" and \"{}\" share the host id {}", params_[by_id_[i - 1].second].id,
                         params_[by_id_[i].second].id, by_id_[i].first));
    }
  }
  remote_pages_ = build_remote_pages(params_);

  clap_.desc = info_.descriptor;
  // of() gets from the host's pointer back to this object through here, so the object must not
  // move after construction.
  clap_.plugin_data = this;
  clap_.init = [](const clap_plugin_t* p) noexcept { return guarded("init", false, [&] { return of(p).init(); }); };
  clap_.destroy = [](const clap_plugin_t* p) noexcept {
    // guarded has to return something; the 0 has no meaning to the host.
    guarded("destroy", 0, [&] {
      // A host that destroys the plug-in with its editor open still gets its timer back.
      of(p).gui_destroy();
      // clap_ is a member, so the pointer the host holds ends with this line and nothing may touch
      // it afterwards.
      delete &of(p);
      return 0;
    });
  };
  clap_.activate = [](const clap_plugin_t* p, double rate, std::uint32_t min, std::uint32_t max) noexcept {
    return guarded("activate", false, [&] { return of(p).activate(rate, min, max); });
  };
  clap_.deactivate = [](const clap_plugin_t* p) noexcept { of(p).deactivate(); };
  clap_.start_processing = [](const clap_plugin_t* p) noexcept { return of(p).start_processing(); };
  clap_.stop_processing = [](const clap_plugin_t* p) noexcept { of(p).stop_processing(); };
  clap_.reset = [](const clap_plugin_t* p) noexcept { of(p).reset(); };
  clap_.process = [](const clap_plugin_t* p, const clap_process_t* process) noexcept {
    return process ? of(p).process(*process) : CLAP_PROCESS_ERROR;
  };
  clap_.get_extension = [](const clap_plugin_t* p, const char* id) noexcept {
    return id ? of(p).extension(id) : nullptr;
  };
  clap_.on_main_thread = [](const clap_plugin_t* p) noexcept {
    guarded("on_main_thread", 0, [&] {
      of(p).on_main_thread();
      return 0;
    });
  };
}

bool ClapPlugin::init() {
  // Host extensions may be asked for from init on, not at creation.
  host_ext_.latency = host_extension<clap_host_latency_t>(host_, CLAP_EXT_LATENCY);
  host_ext_.params = host_extension<clap_host_params_t>(host_, CLAP_EXT_PARAMS);
  host_ext_.gui = host_extension<clap_host_gui_t>(host_, CLAP_EXT_GUI);
  host_ext_.thread_check = host_extension<clap_host_thread_check_t>(host_, CLAP_EXT_THREAD_CHECK);
  host_ext_.voice_info = host_extension<clap_host_voice_info_t>(host_, CLAP_EXT_VOICE_INFO);
  host_ext_.state = host_extension<clap_host_state_t>(host_, CLAP_EXT_STATE);
  host_ext_.timer_support = host_extension<clap_host_timer_support_t>(host_, CLAP_EXT_TIMER_SUPPORT);
  host_ext_.posix_fd_support = host_extension<clap_host_posix_fd_support_t>(host_, CLAP_EXT_POSIX_FD_SUPPORT);
  // extension() offers the GUI, timer and fd tables only once this is set, so before init, or for
  // a plug-in without an editor, they are answered with null.
  editor_ = plugin_->create_editor();
  return true;
}

// The caller holds lock_ and has filled config_, whose rate the smoothers need. They are prepared
// before the plug-in initializes. load_state calls this too, with the config of the last
// activation.
bool ClapPlugin::run_initialize() {
  for (auto& e : params_) {
    e.param->prepare_smoother(config_.sample_rate);
    e.param->reset_smoother();
  }
  ActivationContext context(*this);
  return plugin_->initialize(layout(), config_, context);
}

// Needs lock_ held by the caller. The flush-to-zero mode ends with the scope.
void ClapPlugin::run_reset() noexcept {
  ScopedFlushToZero ftz;
  plugin_->reset();
}

bool ClapPlugin::activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) {
  // Waiting is acceptable here, unlike on the audio thread: a state load finishes first.
  std::lock_guard lock(lock_);
  // The render mode is sampled now, so a later change of offline_ reaches config_ only at the next
  // activation.
  config_ = BufferConfig{static_cast<float>(sample_rate), min_frames, max_frames,
                         offline_.load() ? ProcessMode::Offline : ProcessMode::Realtime};
  if (!run_initialize()) return false;
  active_.store(true);
  const std::uint32_t latency = latency_.load();
  // The host hears only of a difference from the last report: going from 0 to 256 calls changed
  // once, and activating again with 256 stays silent.
  if (latency != reported_latency_ && host_ext_.latency && host_ext_.latency->changed) {
    host_ext_.latency->changed(host_);
  }
  reported_latency_ = latency;
  // This activation has settled any change still waiting from the audio thread; left set, the flag
  // would make on_main_thread ask for a needless restart.
  latency_changed_.store(false);
  return true;
}

// Only the flag changes; config_ and the model stay. It lets a port configuration be selected
// again and makes load_state skip initialization.
void ClapPlugin::deactivate() { active_.store(false); }

// The audio thread never waits for the lock (a state load can rebuild the
// model under it): a reset that cannot run now runs at the next process.
void ClapPlugin::reset_without_waiting() noexcept {
  std::unique_lock lock(lock_, std::try_to_lock);
  if (!lock.owns_lock()) {
    reset_pending_.store(true);
    return;
  }
  // The reset about to run also covers one left pending earlier, which process would otherwise
  // repeat.
  reset_pending_.store(false);
  run_reset();
}

bool ClapPlugin::start_processing() {
  reset_without_waiting();
  return true;
}

void ClapPlugin::stop_processing() {}

void ClapPlugin::reset() { reset_without_waiting(); }

clap_process_status ClapPlugin::process(const clap_process_t& process) noexcept {
  const std::uint32_t frames = process.frames_count;
  // Without a usable list the count is 0, and event_at, which does not check in_events, is then
  // not called.
  const std::uint32_t in_events = process.in_events && process.in_events->size ? process.in_events->size(process.in_events) : 0;
  const auto event_at = [&](std::uint32_t i) { return process.in_events->get(process.in_events, i); };

  // Main ports: the host's input is copied into the output buffers, which the
  // plug-in then processes in place.
  float* channels[kMaxChannels] = {};
  std::uint32_t channel_count = 0;
  if (process.audio_outputs_count > 0 && process.audio_outputs) {
    const clap_audio_buffer_t& out = process.audio_outputs[0];
    // Only 32-bit buffers are handled; a port that brings just 64-bit data is refused.
    if (!out.data32) return CLAP_PROCESS_ERROR;
    // The smallest of three limits: a host port of 4 channels with a stereo layout gives 2, and
    // channels 2 and 3 are silenced further down.
    channel_count = std::min({out.channel_count, layout().main_output_channels, kMaxChannels});
    // A host's block without a buffer for one of our channels is refused before anything is written.
    for (std::uint32_t c = 0; c < channel_count; ++c) {
      if (!out.data32[c]) return CLAP_PROCESS_ERROR;
    }
    const clap_audio_buffer_t* in =
        process.audio_inputs_count > 0 && process.audio_inputs ? &process.audio_inputs[0] : nullptr;
    for (std::uint32_t c = 0; c < channel_count; ++c) {
      channels[c] = out.data32[c];
      // An output channel with no matching input becomes silent, so a mono input fills the left of
      // a stereo output and leaves the right at zero.
      const float* src = in && in->data32 && c < in->channel_count ? in->data32[c] : nullptr;
      if (!src) {
        std::fill_n(channels[c], frames, 0.0f);
      } else if (src != channels[c]) {
        // memmove because the host's buffers may overlap; identical pointers mean in-place
        // processing and need no copy.
        std::memmove(channels[c], src, frames * sizeof(float));
      }
    }
    for (std::uint32_t c = 0; c < out.channel_count; ++c) {
      if (c >= channel_count && out.data32[c]) std::fill_n(out.data32[c], frames, 0.0f);
    }
    // The samples are rewritten, so no channel may still be marked as constant.
    process.audio_outputs[0].constant_mask = 0;
  }

  // Tried only after the copy above, so the output already holds the dry signal if the lock is
  // taken.
  std::unique_lock lock(lock_, std::try_to_lock);
  if (!lock.owns_lock()) {
    // A state is loading on the main thread: the audio passes unchanged, the
    // parameter events still land.
    for (std::uint32_t i = 0; i < in_events; ++i) {
      if (const auto* e = event_at(i)) apply_event(*e);
    }
    return CLAP_PROCESS_CONTINUE;
  }
  // exchange claims the pending reset exactly once, before the plug-in sees any audio of this
  // block.
  if (reset_pending_.exchange(false)) run_reset();
  ScopedFlushToZero ftz;
  push_gui_events(process.out_events);

  // Pieces end only at transport changes; the parameter events of a piece are
  // applied before it runs.
  const clap_event_transport_t* transport = process.transport;
  auto status = ProcessStatus::Continue;
  std::uint32_t next_event = 0;
  std::uint32_t pos = 0;
  // The body runs at least once, so a block of 0 frames still applies its parameter events
  // although no piece is processed.
  do {
    std::uint32_t end = frames;
    // With 512 frames and transport events at 100 and 300 the pieces are 0-100, 100-300 and
    // 300-512. A break leaves next_event on the transport event, so the next pass reads it again,
    // now with pos equal to its time, and adopts it. A parameter event at 120 listed between the
    // two is applied before the piece 100-300.
    for (; next_event < in_events; ++next_event) {
      const clap_event_header_t* e = event_at(next_event);
      if (!e) continue;
      // Clamped so that an event stamped past the block cannot move a piece's end beyond the
      // buffers.
      const std::uint32_t t = std::min(e->time, frames);
      if (is_core(*e, CLAP_EVENT_TRANSPORT) && e->size >= sizeof(clap_event_transport_t)) {
        // Strictly later only: a transport event at the start of the piece causes no cut and is
        // valid for that piece.
        if (t > pos) {
          end = t;
          break;
        }
        transport = reinterpret_cast<const clap_event_transport_t*>(e);
      } else {
        apply_event(*e);
      }
    }
    if (end > pos) {
      float* piece[kMaxChannels];
      for (std::uint32_t c = 0; c < channel_count; ++c) piece[c] = channels[c] + pos;
      PieceContext context(*this, transport);
      const ProcessStatus s =
          plugin_->process(AudioBlock{std::span<float* const>(piece, channel_count), end - pos}, context);
      // An error sticks, otherwise the last piece decides: Continue, Error, Continue ends as
      // Error.
      status = status == ProcessStatus::Error ? status : s;
    }
    pos = end;
  } while (pos < frames);
  // A plain number cast, so the values of ProcessStatus must match the CLAP_PROCESS_ constants.
  return static_cast<clap_process_status>(status);
}

void ClapPlugin::set_latency_from_audio(std::uint32_t samples) noexcept {
  // A plug-in may set the same latency in every piece; only a real change goes on to bother the
  // host.
  if (latency_.exchange(samples) == samples) return;
  // A changed latency is only reported at activation: ask for a restart from
  // the main thread.
  latency_changed_.store(true);
  if (host_->request_callback) host_->request_callback(host_);
}

void ClapPlugin::on_main_thread() {
  // The flag is consumed even while inactive. Nothing is lost, since the next activate compares
  // latency_ itself.
  if (latency_changed_.exchange(false) && active_.load() && host_->request_restart) host_->request_restart(host_);
}

const void* ClapPlugin::extension(const char* id) const {
  const std::string_view name(id);
  if (name == CLAP_EXT_PARAMS) return &kParamsExtension;
  if (name == CLAP_EXT_STATE) return &kStateExtension;
  if (name == CLAP_EXT_AUDIO_PORTS) return &kAudioPortsExtension;
  if (name == CLAP_EXT_AUDIO_PORTS_CONFIG) return &kAudioPortsConfigExtension;
  if (name == CLAP_EXT_LATENCY) return &kLatencyExtension;
  if (name == CLAP_EXT_TAIL) return &kTailExtension;
  if (name == CLAP_EXT_RENDER) return &kRenderExtension;
  // Both ids, the current and the compatible one, lead to the same table.
  if (name == CLAP_EXT_REMOTE_CONTROLS || name == CLAP_EXT_REMOTE_CONTROLS_COMPAT) {
    return &kRemoteControlsExtension;
  }
  if (editor_) {
    if (name == CLAP_EXT_GUI) return &kGuiExtension;
    if (name == CLAP_EXT_TIMER_SUPPORT) return &kTimerExtension;
    if (name == CLAP_EXT_POSIX_FD_SUPPORT) return &kFdExtension;
  }
  return nullptr;
}

}  // namespace framework::detail

namespace framework {

// A missing host or factory, a factory that returns nothing and an exception in construction all
// end as null. On success the host owns the object until it calls destroy, which deletes it.
const clap_plugin_t* create_clap_plugin(const clap_host_t* host, const PluginInfo& info) noexcept {
  return detail::guarded("create_plugin", static_cast<const clap_plugin_t*>(nullptr), [&]() -> const clap_plugin_t* {
    if (!host || !info.create) return nullptr;
    auto plugin = info.create();
    if (!plugin) return nullptr;
    return (new detail::ClapPlugin(host, info, std::move(plugin)))->clap();
  });
}

}  // namespace framework
