#pragma once
// A .clap library loaded by path, its entry and factory, and one plug-in
// instance created from it, with the few host services the instance may ask for.
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "clap-abi/clap.h"

namespace test_host {

// The host side handed to the plug-in; records what the plug-in asked for.
struct HostState {
  std::thread::id main_thread;
  bool in_process = false;
  bool restart_requested = false;
  bool callback_requested = false;
  int latency_changes = 0;
  int rescans = 0;
};

class LoadedPlugin {
 public:
  // Loads the library, calls the entry's init, finds the plug-in factory and
  // creates and initializes the factory's first plug-in.
  static base::Result<std::unique_ptr<LoadedPlugin>> load(const std::string& path);
  ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  const clap_plugin_entry_t& entry() const { return *entry_; }
  const clap_plugin_factory_t& factory() const { return *factory_; }
  const clap_plugin_t& plugin() const { return *plugin_; }
  HostState& host_state() { return state_; }

  template <class T>
  const T* extension(const char* id) const {
    return static_cast<const T*>(plugin_->get_extension(plugin_, id));
  }
  // Runs the plug-in's main-thread callback when it asked for one.
  void pump_main_thread();

 private:
  LoadedPlugin() = default;

  void* library_ = nullptr;
  const clap_plugin_entry_t* entry_ = nullptr;
  bool entry_initialized_ = false;
  const clap_plugin_factory_t* factory_ = nullptr;
  const clap_plugin_t* plugin_ = nullptr;
  clap_host_t host_{};
  HostState state_;
};

// An input event list over events the caller keeps alive.
struct EventList {
  std::vector<const clap_event_header_t*> events;
  clap_input_events_t as_input();
};

// An output event list that takes and drops everything.
clap_output_events_t discarding_output_events();

}  // namespace test_host
