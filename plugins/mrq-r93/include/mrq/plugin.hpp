#pragma once
// The plug-in object the host talks to through the framework.
//
// It owns the running circuit model and, while a model is replaced, the
// fading one; it drains the model channel, follows the oversampling
// setting, crossfades between models, leaves builds, refits and frees to
// the background worker (offline: builds and fits inside process), and
// runs the channels. Without a model the audio passes unchanged.
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/plugin.hpp"
#include "framework/worker.hpp"
#include "mrq/led_meter.hpp"
#include "mrq_common/ticho.hpp"
#include "mrq/params.hpp"
#include "mrq/plugin_tasks.hpp"

namespace mrq {

// Stereo (two in, two out) first, then mono.
std::span<const framework::AudioLayout> audio_layouts();

class EqualizerPlugin final : public framework::Plugin {
 public:
  EqualizerPlugin();
  ~EqualizerPlugin() override;

  framework::ParamSet& params() noexcept override { return *params_; }
  const std::shared_ptr<EqParams>& eq_params() const noexcept { return params_; }
  const std::shared_ptr<LedMeter>& meter() const noexcept { return meter_; }

  bool initialize(const framework::AudioLayout& layout, const framework::BufferConfig& config,
                  framework::InitContext& context) override;
  void reset() noexcept override;
  framework::ProcessStatus process(framework::AudioBlock block, framework::ProcessContext& context) noexcept override;

  // The editor window with its frame.
  std::unique_ptr<framework::Editor> create_editor() override;

  std::uint32_t plugin_latency() const noexcept { return model_ ? model_latency(*model_) : 0; }
  double sample_rate() const noexcept { return sample_rate_; }
  bool offline() const noexcept { return offline_; }

  // For tests and tools: the models in use and the channel the worker answers on.
  const CircuitModel* model() const noexcept { return model_.get(); }
  const CircuitModel* fade_model() const noexcept { return fade_model_.get(); }
  std::uint32_t crossfade_pos() const noexcept { return crossfade_pos_; }
  std::uint32_t crossfade_len() const noexcept { return crossfade_len_; }
  bool rebuild_requested() const noexcept { return rebuild_requested_; }
  const std::shared_ptr<ModelChannel>& model_channel() const noexcept { return model_channel_; }

 private:
  void drain_model_channel(std::uint32_t factor) noexcept;
  void follow_oversampling(std::uint32_t factor) noexcept;
  void start_model_crossfade(ModelBox next) noexcept;
  bool send(PluginTask task) noexcept;  // false: the worker's queue was full

  std::shared_ptr<EqParams> params_;
  std::shared_ptr<LedMeter> meter_;
  std::shared_ptr<framework::Worker> worker_;  // shared by every instance of the process
  std::shared_ptr<ModelChannel> model_channel_;
  std::shared_ptr<framework::TaskExecutor<PluginTask>> executor_;

  // audio thread (and initialize, under the plug-in's lock)
  ModelBox model_;
  ModelBox fade_model_;
  std::uint32_t crossfade_pos_ = 0;
  std::uint32_t crossfade_len_ = 0;
  mrq_common::SilenceTail silence_;
  double sample_rate_ = 48000.0;
  bool rebuild_requested_ = false;
  std::uint8_t requested_factor_ = 0;
  bool offline_ = false;
  // Per channel, sized to the host's largest block by initialize: the
  // fading model's copy of the input.
  std::vector<float> scratch_a_;
  std::vector<float> scratch_b_;
};

// The product's side of the host adapter: descriptor, layouts, state version
// and the constructor.
const framework::PluginInfo& plugin_info();

}  // namespace mrq
