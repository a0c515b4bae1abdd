// "clap.audio-ports" and "clap.audio-ports-config": one main input and one
// main output port per configuration.
#include <cstring>

#include "clap_plugin.hpp"

namespace framework::detail {
namespace {

// Counts other than 1 and 2 have no named type here: 6 channels give null.
const char* port_type(std::uint32_t channels) {
  return channels == 1 ? CLAP_PORT_MONO : channels == 2 ? CLAP_PORT_STEREO : nullptr;
}

}  // namespace

// Answers follow the layout selected at the moment of the call, so they can differ after a
// successful select. A direction has one port or none.
const clap_plugin_audio_ports_t ClapPlugin::kAudioPortsExtension = {
    // count
    [](const clap_plugin_t* p, bool is_input) noexcept -> std::uint32_t {
      const AudioLayout& l = of(p).layout();
      return (is_input ? l.main_input_channels : l.main_output_channels) > 0 ? 1 : 0;
    },
    // get
    [](const clap_plugin_t* p, std::uint32_t index, bool is_input, clap_audio_port_info_t* info) noexcept {
      const AudioLayout& l = of(p).layout();
      const std::uint32_t channels = is_input ? l.main_input_channels : l.main_output_channels;
      // Agrees with count: a direction without channels has no port, so even index 0 is refused
      // there.
      if (!info || index != 0 || channels == 0) return false;
      *info = clap_audio_port_info_t{};
      info->id = 0;
      copy_text(is_input ? "Input" : "Output", info->name, sizeof info->name);
      info->flags = CLAP_AUDIO_PORT_IS_MAIN;
      info->channel_count = channels;
      info->port_type = port_type(channels);
      // In a layout with both ports each has id 0, so each names the other as its in-place
      // partner. process then skips the copy when the two buffers are the same.
      info->in_place_pair = 0;
      return true;
    },
};

const clap_plugin_audio_ports_config_t ClapPlugin::kAudioPortsConfigExtension = {
    // count
    [](const clap_plugin_t* p) noexcept { return static_cast<std::uint32_t>(of(p).info_.layouts.size()); },
    // get
    [](const clap_plugin_t* p, std::uint32_t index, clap_audio_ports_config_t* config) noexcept {
      const auto layouts = of(p).info_.layouts;
      if (!config || index >= layouts.size()) return false;
      const AudioLayout& l = layouts[index];
      *config = clap_audio_ports_config_t{};
      // select uses this id directly as the layout index, so the two must remain the same number.
      config->id = index;
      copy_text(l.name, config->name, sizeof config->name);
      // A layout with 0 inputs and 2 outputs reports no input port, has_main_input false and a
      // null input type, beside one stereo output.
      config->input_port_count = l.main_input_channels > 0 ? 1 : 0;
      config->output_port_count = l.main_output_channels > 0 ? 1 : 0;
      config->has_main_input = l.main_input_channels > 0;
      config->main_input_channel_count = l.main_input_channels;
      config->main_input_port_type = port_type(l.main_input_channels);
      config->has_main_output = l.main_output_channels > 0;
      config->main_output_channel_count = l.main_output_channels;
      config->main_output_port_type = port_type(l.main_output_channels);
      return true;
    },
    // select: only while inactive
    [](const clap_plugin_t* p, clap_id id) noexcept {
      ClapPlugin& self = of(p);
      // process and initialize rely on the layout, so it must not change while active. The range
      // test keeps the unchecked indexing in layout() valid: with three layouts only 0 to 2 pass.
      if (self.active_.load() || id >= self.info_.layouts.size()) return false;
      self.layout_index_.store(id);
      return true;
    },
};

}  // namespace framework::detail
