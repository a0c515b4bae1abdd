#pragma once
// What a plug-in gives the framework, and what the framework gives it back.
// The framework adapts the host's ABI to this: it holds one lock around
// initialize, reset, process and state loading, splits host blocks only at
// transport changes with the parameter events of each piece applied first,
// and sets flush-to-zero for the duration of process and reset.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "clap-abi/events.h"
#include "clap-abi/plugin.h"
#include "framework/editor.hpp"
#include "framework/param_list.hpp"

namespace framework {

enum class ProcessMode { Realtime, Buffered, Offline };

struct BufferConfig {
  float sample_rate = 0.0f;  // Hz, as the host gave it
  std::uint32_t min_buffer_size = 0;
  std::uint32_t max_buffer_size = 0;
  ProcessMode process_mode = ProcessMode::Realtime;
};

// An audio port layout: one main input and one main output port.
struct AudioLayout {
  std::string_view name;
  std::uint32_t main_input_channels;
  std::uint32_t main_output_channels;
};

// The values of CLAP's process status.
enum class ProcessStatus : std::int32_t {
  Error = 0,
  Continue = 1,
  ContinueIfNotQuiet = 2,
  Tail = 3,
  Sleep = 4,
};

// One piece of a host block, processed in place: the host's input has been
// copied into these buffers.
struct AudioBlock {
  std::span<float* const> channels;  // size: the layout's output channel count
  std::uint32_t frames;
};

class InitContext {
 public:
  virtual ~InitContext() = default;
  virtual void set_latency(std::uint32_t samples) = 0;
};

class ProcessContext {
 public:
  virtual ~ProcessContext() = default;
  // The transport of this piece, or null.
  virtual const clap_event_transport_t* transport() const noexcept = 0;
  // The framework tells the host when the value changed.
  virtual void set_latency(std::uint32_t samples) noexcept = 0;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual ParamSet& params() noexcept = 0;
  // Host main thread, under the plug-in's lock.
  virtual bool initialize(const AudioLayout& layout, const BufferConfig& config, InitContext& context) = 0;
  // Audio thread (or main thread after a state load), under the lock.
  virtual void reset() noexcept = 0;
  // Audio thread, under the lock, once per piece.
  virtual ProcessStatus process(AudioBlock block, ProcessContext& context) noexcept = 0;
  // Samples of output after the input fell silent.
  virtual std::uint32_t tail_samples() const noexcept { return 0; }
  // The editor, asked for once per instance on the main thread; none means
  // the host is offered no "clap.gui".
  virtual std::unique_ptr<Editor> create_editor() { return nullptr; }
};

// The product's side of the host adapter.
struct PluginInfo {
  const clap_plugin_descriptor_t* descriptor;
  std::span<const AudioLayout> layouts;  // the first is the default
  std::string_view state_version;        // "version" of the saved state
  std::function<std::unique_ptr<Plugin>()> create;
};

// Creates the host-facing plug-in object; null when creation failed.
const clap_plugin_t* create_clap_plugin(const clap_host_t* host, const PluginInfo& info) noexcept;

// The entry's init and deinit: logging, panic handlers and the shared worker,
// reference-counted so that a host calling init twice is harmless.
bool entry_init(const char* plugin_path) noexcept;
void entry_deinit() noexcept;

}  // namespace framework
