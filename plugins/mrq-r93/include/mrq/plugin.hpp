#pragma once
// The plug-in object the host talks to through the framework.
//
// The channel circuits are not part of it yet: without a circuit model the
// audio passes through unchanged (as it does whenever no model runs) and the
// latency is 0.
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/plugin.hpp"
#include "framework/worker.hpp"
#include "mrq/params.hpp"

namespace mrq {

// Stereo (two in, two out) first, then mono.
std::span<const framework::AudioLayout> audio_layouts();

class EqualizerPlugin final : public framework::Plugin {
 public:
  EqualizerPlugin();

  framework::ParamSet& params() noexcept override { return *params_; }
  const std::shared_ptr<EqParams>& eq_params() const noexcept { return params_; }

  bool initialize(const framework::AudioLayout& layout, const framework::BufferConfig& config,
                  framework::InitContext& context) override;
  void reset() noexcept override;
  framework::ProcessStatus process(framework::AudioBlock block, framework::ProcessContext& context) noexcept override;

  // The editor: for now a stand-in content in the editor window.
  std::unique_ptr<framework::Editor> create_editor() override;

  std::uint32_t plugin_latency() const noexcept { return 0; }
  double sample_rate() const noexcept { return sample_rate_; }
  bool offline() const noexcept { return offline_; }

 private:
  std::shared_ptr<EqParams> params_;
  std::shared_ptr<framework::Worker> worker_;  // shared by every instance of the process
  double sample_rate_ = 48000.0;
  bool offline_ = false;
  // Per channel, sized to the host's largest block by initialize.
  std::vector<float> scratch_a_;
  std::vector<float> scratch_b_;
};

// The product's side of the host adapter: descriptor, layouts, state version
// and the constructor.
const framework::PluginInfo& plugin_info();

}  // namespace mrq
