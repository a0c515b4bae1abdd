#pragma once
// The records the host reads to learn who the plug-in is; each made once per
// process on first request and never changed.
#include <cstdint>

#include "clap-abi/plugin.h"
#include "clap-abi/vst3_info.h"

namespace mrq {

const clap_plugin_descriptor_t& build_plugin_descriptor();
const clap_plugin_info_as_vst3_t& as_vst3_plugin_info();
// Its get_vst3_info gives as_vst3_plugin_info() for index 0 and null otherwise.
const clap_plugin_factory_as_vst3_t& as_vst3_factory_info();

}  // namespace mrq
