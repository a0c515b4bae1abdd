// The library's one exported symbol, clap_entry, and the factories it gives out.
#include <cstring>
#include <string_view>

#include "clap-abi/entry.h"
#include "clap-abi/factory.h"
#include "clap-abi/vst3_info.h"
#include "framework/plugin.hpp"
#include "mrq/descriptor.hpp"
#include "mrq/plugin.hpp"

namespace {

// The count, the index test and the id comparison all describe the same single plug-in. Adding
// another means changing all three callbacks together.
const clap_plugin_factory_t kPluginFactory = {
    // get_plugin_count
    [](const clap_plugin_factory_t*) noexcept -> std::uint32_t { return 1; },
    // get_plugin_descriptor
    [](const clap_plugin_factory_t*, std::uint32_t index) noexcept -> const clap_plugin_descriptor_t* {
      return index == 0 ? &mrq::build_plugin_descriptor() : nullptr;
    },
    // create_plugin
    [](const clap_plugin_factory_t*, const clap_host_t* host, const char* plugin_id) noexcept
    -> const clap_plugin_t* {
      // The null tests come first because the next steps read host->clap_version and compare
      // plugin_id as a C string.
      if (!host || !plugin_id || !clap_version_is_compatible(host->clap_version)) return nullptr;
      if (std::strcmp(plugin_id, mrq::build_plugin_descriptor().id) != 0) return nullptr;
      return framework::create_clap_plugin(host, mrq::plugin_info());
    },
};

// Null is tested before the string_view is made, since building one from a null pointer is
// undefined. Both factories have static storage, so the host may keep the pointer while the
// library is loaded.
const void* get_factory(const char* factory_id) noexcept {
  if (!factory_id) return nullptr;
  const std::string_view id(factory_id);
  if (id == CLAP_PLUGIN_FACTORY_ID) return &kPluginFactory;
  if (id == CLAP_PLUGIN_FACTORY_INFO_VST3) return &mrq::as_vst3_factory_info();
  return nullptr;
}

}  // namespace

// C linkage keeps the symbol name unmangled so that a host can look it up. The members are filled
// by position: version, init, deinit, get_factory.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    [](const char* plugin_path) noexcept { return framework::entry_init(plugin_path); },
    []() noexcept { framework::entry_deinit(); },
    get_factory,
};
