/*
 * Supplies the constant records a host reads to identify the plug-in: the CLAP descriptor, and the
 * VST3 details for a wrapper that presents a CLAP plug-in as VST3. Each record is a function-local
 * static, built on the first call, so the returned references and the pointers inside them outlive
 * the call. The factory record leads to the plug-in record through its callback.
 */
#include "mrq/descriptor.hpp"

#include <cstring>

#include "clap-abi/plugin.h"
#include "mrq/product.hpp"

namespace mrq {

const clap_plugin_descriptor_t& build_plugin_descriptor() {
  // The closing nullptr marks the end of the list for the host, so new features go before it.
  static const char* const features[] = {
      CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO,    CLAP_PLUGIN_FEATURE_MONO,
      CLAP_PLUGIN_FEATURE_EQUALIZER,    CLAP_PLUGIN_FEATURE_MASTERING, nullptr,
  };
  static const clap_plugin_descriptor_t descriptor = {
      CLAP_VERSION_INIT,
      product::kPluginId,
      product::kName,
      product::kVendor,
      product::kWebsiteUrl,
      product::kWebsiteUrl,
      nullptr,
      product::kVersion,
      product::kDescription,
      features,
  };
  return descriptor;
}

const clap_plugin_info_as_vst3_t& as_vst3_plugin_info() {
  // The 16 bytes of the id text, without its NUL.
  struct ComponentId {
    // The struct is there because a lambda cannot return a bare array by value.
    clap_vst3_component_id bytes;
  };
  // sizeof a string literal counts its NUL, so 16 characters give 17. An id of another length
  // stops the build.
  static_assert(sizeof product::kVst3ComponentId == sizeof(clap_vst3_component_id) + 1);
  static const ComponentId component_id = [] {
    ComponentId id;
    std::memcpy(id.bytes, product::kVst3ComponentId, sizeof id.bytes);
    return id;
  }();
  static const clap_plugin_info_as_vst3_t info = {product::kVendor, &component_id.bytes,
                                                  product::kVst3Subcategories};
  return info;
}

const clap_plugin_factory_as_vst3_t& as_vst3_factory_info() {
  static const clap_plugin_factory_as_vst3_t factory = {
      product::kVendor,
      product::kWebsiteUrl,
      product::kContactEmail,
      [](const clap_plugin_factory_as_vst3_t*, std::uint32_t index) noexcept -> const clap_plugin_info_as_vst3_t* {
        // Just one plug-in is described, so an index other than 0 yields null.
        return index == 0 ? &as_vst3_plugin_info() : nullptr;
      },
  };
  return factory;
}

}  // namespace mrq
