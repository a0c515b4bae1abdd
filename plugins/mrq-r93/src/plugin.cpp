#include "mrq/plugin.hpp"

#include <cmath>

#include "mrq/descriptor.hpp"
#include "mrq/product.hpp"

namespace mrq {

std::span<const framework::AudioLayout> audio_layouts() {
  static constexpr framework::AudioLayout kLayouts[] = {
      {"Stereo", 2, 2},
      {"Mono", 1, 1},
  };
  return kLayouts;
}

EqualizerPlugin::EqualizerPlugin() : params_(default_params()), worker_(framework::Worker::shared()) {}

bool EqualizerPlugin::initialize(const framework::AudioLayout&, const framework::BufferConfig& config,
                                 framework::InitContext& context) {
  // Zero, negative, infinite and NaN rates are refused and change nothing.
  if (!(std::isfinite(config.sample_rate) && config.sample_rate > 0.0f)) return false;
  sample_rate_ = config.sample_rate;
  offline_ = config.process_mode == framework::ProcessMode::Offline;
  context.set_latency(plugin_latency());
  scratch_a_.assign(config.max_buffer_size, 0.0f);
  scratch_b_.assign(config.max_buffer_size, 0.0f);
  return true;
}

void EqualizerPlugin::reset() noexcept {}

framework::ProcessStatus EqualizerPlugin::process(framework::AudioBlock, framework::ProcessContext& context) noexcept {
  // No circuit model: the framework's copy of the input is the output.
  context.set_latency(plugin_latency());
  return framework::ProcessStatus::ContinueIfNotQuiet;
}

const framework::PluginInfo& plugin_info() {
  static const framework::PluginInfo info = {
      &build_plugin_descriptor(),
      audio_layouts(),
      product::kVersion,
      [] { return std::make_unique<EqualizerPlugin>(); },
  };
  return info;
}

}  // namespace mrq
