/*
 * Loads a CLAP library, brings up its first plug-in against a minimal host, and takes both down
 * again. Calls from the plug-in come back through static tables, which find their state through
 * the host pointer. That state counts or flags requests; the owner acts on them later, as with the
 * main-thread callback. Small event-list adapters supply the input and output sides of parameter
 * and audio calls.
 */
#include "loaded_plugin.hpp"

#include <dlfcn.h>

#include <cstring>
#include <memory>

#include "base/format.hpp"

namespace test_host {
namespace {

HostState& state_of(const clap_host_t* host) { return *static_cast<HostState*>(host->host_data); }

// The main thread is the one that ran load. The audio-thread answer is just a flag callers raise
// around a call, so one thread can play both roles.
const clap_host_thread_check_t kThreadCheck = {
    [](const clap_host_t* h) noexcept { return std::this_thread::get_id() == state_of(h).main_thread; },
    [](const clap_host_t* h) noexcept { return state_of(h).in_process; },
};
const clap_host_latency_t kLatency = {
    [](const clap_host_t* h) noexcept { ++state_of(h).latency_changes; },
};
const clap_host_params_t kParams = {
    [](const clap_host_t* h, clap_param_rescan_flags) noexcept { ++state_of(h).rescans; },
    [](const clap_host_t*, clap_id, clap_param_clear_flags) noexcept {},
    [](const clap_host_t*) noexcept {},
};
const clap_host_state_t kState = {
    [](const clap_host_t*) noexcept {},
};

// A null id becomes an empty name, which matches no extension.
const void* host_extension(const clap_host_t*, const char* id) noexcept {
  const std::string_view name(id ? id : "");
  if (name == CLAP_EXT_THREAD_CHECK) return &kThreadCheck;
  if (name == CLAP_EXT_LATENCY) return &kLatency;
  if (name == CLAP_EXT_PARAMS) return &kParams;
  if (name == CLAP_EXT_STATE) return &kState;
  return nullptr;
}

}  // namespace

// Each early return destroys the half-built object, and the destructor undoes only the steps whose
// fields were set.
base::Result<std::unique_ptr<LoadedPlugin>> LoadedPlugin::load(const std::string& path) {
  std::unique_ptr<LoadedPlugin> p(new LoadedPlugin());
  // Kept mapped after dlclose, as many hosts do: the library's lazily built
  // statics stay reachable and leak reports can still name its code.
  p->library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!p->library_) return base::fail(base::format("cannot load {}: {}", path, dlerror()));
  p->entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(p->library_, "clap_entry"));
  if (!p->entry_) return base::fail("the library has no clap_entry");
  if (!clap_version_is_compatible(p->entry_->clap_version)) return base::fail("incompatible CLAP version");
  if (!p->entry_->init(path.c_str())) return base::fail("the entry's init failed");
  // Set only after init succeeds, so deinit is never called for a failed init.
  p->entry_initialized_ = true;
  p->factory_ = static_cast<const clap_plugin_factory_t*>(p->entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
  if (!p->factory_) return base::fail("no plug-in factory");
  if (p->factory_->get_plugin_count(p->factory_) == 0) return base::fail("the factory has no plug-in");
  const clap_plugin_descriptor_t* desc = p->factory_->get_plugin_descriptor(p->factory_, 0);
  if (!desc || !desc->id) return base::fail("no descriptor for plug-in 0");

  p->state_.main_thread = std::this_thread::get_id();
  p->host_.clap_version = CLAP_VERSION_INIT;
  // The host must be filled in before create_plugin, since the plug-in may call back from there
  // on. The pointer leads into this object, which therefore must stay at its address.
  p->host_.host_data = &p->state_;
  p->host_.name = "zel-clap-host";
  p->host_.vendor = "ZEL Plugin";
  p->host_.url = "";
  p->host_.version = "0.1";
  p->host_.get_extension = host_extension;
  p->host_.request_restart = [](const clap_host_t* h) noexcept { state_of(h).restart_requested = true; };
  p->host_.request_process = [](const clap_host_t*) noexcept {};
  p->host_.request_callback = [](const clap_host_t* h) noexcept { state_of(h).callback_requested = true; };

  p->plugin_ = p->factory_->create_plugin(p->factory_, &p->host_, desc->id);
  if (!p->plugin_) return base::fail(base::format("the factory did not create {}", desc->id));
  if (!p->plugin_->init(p->plugin_)) return base::fail("the plug-in's init failed");
  return p;
}

// Teardown runs in reverse: the instance goes first, then the entry, then the library holding the
// code of both.
LoadedPlugin::~LoadedPlugin() {
  if (plugin_) plugin_->destroy(plugin_);
  if (entry_initialized_) entry_->deinit();
  if (library_) dlclose(library_);
}

void LoadedPlugin::pump_main_thread() {
  if (state_.callback_requested) {
    // Cleared before the call, so a request made during the callback survives until the next pump.
    state_.callback_requested = false;
    plugin_->on_main_thread(plugin_);
  }
}

// The returned view points at this list, which must outlive it and not move.
clap_input_events_t EventList::as_input() {
  return {
      this,
      [](const clap_input_events_t* l) noexcept {
        return static_cast<std::uint32_t>(static_cast<EventList*>(l->ctx)->events.size());
      },
      [](const clap_input_events_t* l, std::uint32_t i) noexcept -> const clap_event_header_t* {
        const auto& list = static_cast<EventList*>(l->ctx)->events;
        return i < list.size() ? list[i] : nullptr;
      },
  };
}

clap_output_events_t discarding_output_events() {
  // Returning true tells the plug-in that its event was accepted.
  return {nullptr, [](const clap_output_events_t*, const clap_event_header_t*) noexcept { return true; }};
}

}  // namespace test_host
