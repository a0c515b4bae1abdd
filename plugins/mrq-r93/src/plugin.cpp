/*
 * Connects the circuit model to the host: initialize prepares a model and buffers, and process
 * runs it on each block. Slow work and the freeing of models and correctors are sent as tasks to a
 * shared worker, whose answers return through model_channel_ and are read at the start of process.
 * When the oversampling factor changes, a new model is built and the old one fades out beside it.
 * At most two models are held at a time: model_, which is current, and fade_model_, which is
 * leaving.
 */
#include "mrq/plugin.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/log.hpp"
#include "mrq/descriptor.hpp"
#include "mrq/product.hpp"

namespace mrq {

namespace {
constexpr const char* kLogTarget = "zel_mrq_r93";

// A float with all exponent bits set is infinite or NaN. Testing the bits as an integer still
// works when the compiler is allowed to assume finite arithmetic.
bool finite_bits(float x) noexcept {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7f800000u) != 0x7f800000u;
}
}  // namespace

std::span<const framework::AudioLayout> audio_layouts() {
  static constexpr framework::AudioLayout kLayouts[] = {
      {"Stereo", 2, 2},
      {"Mono", 1, 1},
  };
  return kLayouts;
}

// The executor shares the channel and the parameters, so both members must be initialised before
// executor_, which depends on their declaration order in the class.
EqualizerPlugin::EqualizerPlugin()
    : params_(default_params()),
      meter_(std::make_shared<LedMeter>()),
      worker_(framework::Worker::shared()),
      model_channel_(std::make_shared<ModelChannel>(kModelChannelCapacity)),
      executor_(std::make_shared<PluginTaskExecutor>(model_channel_, params_)) {}

EqualizerPlugin::~EqualizerPlugin() = default;

bool EqualizerPlugin::send(PluginTask task) noexcept {
  // A full queue destroys the task here.
  return worker_->schedule(executor_, std::move(task));
}

bool EqualizerPlugin::initialize(const framework::AudioLayout&, const framework::BufferConfig& config,
                                 framework::InitContext& context) {
  // Zero, negative, infinite and NaN rates are refused and change nothing.
  if (!(std::isfinite(config.sample_rate) && config.sample_rate > 0.0f)) return false;
  sample_rate_ = config.sample_rate;
  offline_ = config.process_mode == framework::ProcessMode::Offline;
  const auto factor = static_cast<std::uint8_t>(oversampling_factor(params_->os.value()));

  // A model with the same rate and factor is reused instead of being built again.
  if (model_ && model_->host_rate == sample_rate_ && model_->factor == factor) {
    // kept: answers to its outstanding refits no longer match
    for (ChannelModel* ch : {&model_->left, &model_->right}) {
      ch->offline = offline_;
      ch->pending.reset();
    }
  } else {
    ModelBox m = new_boxed_model(sample_rate_, factor, *params_, offline_);
    if (!m) {
      ZEL_LOG_INFO(kLogTarget, "MRQ-R93: model sa nepostavil");
      return false;
    }
    model_ = std::move(m);
  }
  context.set_latency(plugin_latency());

  // Empties the channel of answers to earlier requests. The build flag is cleared with them, as
  // its answer may have been among those discarded.
  while (model_channel_->try_pop()) {
  }
  rebuild_requested_ = false;
  fade_model_.reset();
  // Sized here so that process can copy its input for a crossfade without allocating.
  scratch_a_.assign(config.max_buffer_size, 0.0f);
  scratch_b_.assign(config.max_buffer_size, 0.0f);
  return true;
}

void EqualizerPlugin::reset() noexcept {
  if (model_) reset_circuit_model(*model_);
  // Marks the fade as finished instead of freeing the model here. The next process call then hands
  // it to the worker before any audio runs.
  if (fade_model_) crossfade_pos_ = crossfade_len_;
}

void EqualizerPlugin::start_model_crossfade(ModelBox next) noexcept {
  // A fade still under way is cut short: its old model goes to the worker, and the model current
  // until now becomes the one fading out.
  if (fade_model_) send(DropModel{std::move(fade_model_)});
  // With no current model there is nothing to fade from, and the new one takes over directly.
  if (model_) {
    fade_model_ = std::move(model_);
    crossfade_pos_ = 0;
    crossfade_len_ = model_crossfade_length(sample_rate_);
  }
  model_ = std::move(next);
}

void EqualizerPlugin::drain_model_channel(std::uint32_t factor) noexcept {
  auto dispose = [this](CorrectorBox c) noexcept { send(DropRefitResult{std::move(c)}); };
  while (auto message = model_channel_->try_pop()) {
    if (auto* n = std::get_if<NewModel>(&*message)) {
      // Cleared even when the answer carries no model, so follow_oversampling can ask again after
      // a failed build.
      rebuild_requested_ = false;
      if (!n->model) continue;
      const bool wanted =
          n->rate == sample_rate_ && n->factor == factor && (!model_ || model_->factor != n->factor);
      if (wanted) {
        start_model_crossfade(std::move(n->model));
      } else {
        // The setting moved on while this model was being built. If the user went from 2x to 4x
        // and back, the 4x model arrives unwanted and is sent off to be freed.
        send(DropModel{std::move(n->model)});
      }
    } else if (auto* r = std::get_if<RefitResult>(&*message)) {
      if (model_) {
        on_refit_result(*model_, r->request, std::move(r->corrector), std::move(r->twin), dispose);
      } else {
        // There is no model to take the fit, so its boxes go back to the worker.
        send(DropRefitResult{std::move(r->corrector)});
        if (r->twin) send(DropRefitResult{std::move(r->twin)});
      }
    } else if (auto* f = std::get_if<RefitFailed>(&*message)) {
      if (model_) on_refit_failed(*model_, f->request);
    }
  }
}

void EqualizerPlugin::follow_oversampling(std::uint32_t factor) noexcept {
  if (!model_ || model_->factor == factor) return;
  const auto f = static_cast<std::uint8_t>(factor);
  if (offline_) {
    // Offline the host waits for us: build here (the next call retries a failure).
    ModelBox m;
    // An exception must not leave this noexcept function. On failure m stays empty and the running
    // model carries on.
    try {
      m = new_boxed_model(sample_rate_, f, *params_, true);
    } catch (...) {
    }
    if (m) start_model_crossfade(std::move(m));
    return;
  }
  // One request per factor is enough while its answer is outstanding. Without this test each block
  // would queue another build.
  if (rebuild_requested_ && requested_factor_ == f) return;
  // A build the full queue refused is asked for again at the next call.
  rebuild_requested_ = send(BuildModel{sample_rate_, f});
  requested_factor_ = f;
}

framework::ProcessStatus EqualizerPlugin::process(framework::AudioBlock block,
                                                  framework::ProcessContext& context) noexcept {
  const std::uint32_t factor = oversampling_factor(params_->os.value());
  drain_model_channel(factor);
  follow_oversampling(factor);
  // Done before the audio runs, so a finished fade costs no further processing. The worker does
  // the freeing.
  if (fade_model_ && crossfade_pos_ >= crossfade_len_) send(DropModel{std::move(fade_model_)});
  // Reported after the two calls above, as either may have replaced the model.
  context.set_latency(plugin_latency());
  if (!model_) return framework::ProcessStatus::ContinueIfNotQuiet;

  const std::span<float* const> channels = block.channels;
  const std::size_t k = channels.size();
  const std::uint32_t frames = block.frames;
  // clean the input: non-finite samples become 0
  bool silent = true;
  for (float* ch : channels) {
    for (std::uint32_t j = 0; j < frames; ++j) {
      if (!finite_bits(ch[j])) ch[j] = 0.0f;
      // Tested after the cleaning, so a block holding nothing but NaN counts as silent. One
      // nonzero sample in any channel clears the flag.
      silent = silent && ch[j] == 0.0f;
    }
  }

  // refits: offline fitted at once, in real time asked of the worker
  // A refit the full queue refused is forgotten, so the channels ask again
  // at the next call instead of waiting for an answer that never comes.
  auto ask = [this](RefitAsk a) noexcept {
    if (!send(Refit{a})) forget_refit_request(*model_, a.request);
  };
  auto dispose = [this](CorrectorBox c) noexcept { send(DropRefitResult{std::move(c)}); };
  try {
    queue_refits(*model_, *params_, std::min<std::size_t>(k, 2), ask);
  } catch (...) {
    // offline fit out of memory: the running model stays
  }
  // Empties the pools before the audio runs, so spent correctors are freed by the worker.
  hand_back_refit_results(*model_, dispose);

  // the fading model on a copy of the input
  std::uint32_t n = 0;
  if (fade_model_) {
    // Limits the copy to what the scratch buffers hold.
    n = static_cast<std::uint32_t>(std::min<std::size_t>(frames, scratch_a_.size()));
    float* copies[2] = {scratch_a_.data(), scratch_b_.data()};
    const std::size_t c = std::min<std::size_t>(k, 2);
    // The copy has to be taken before the current model runs, because that overwrites the channels
    // in place.
    for (std::size_t ch = 0; ch < c; ++ch) std::copy_n(channels[ch], n, copies[ch]);
    // Passes no meter and leaves the smoothers alone. It runs first, and the call for the current
    // model then advances them once for this block.
    process_channels(*fade_model_, *params_, std::span<float* const>(copies, c), n, nullptr, false);
  }

  process_channels(*model_, *params_, channels, frames, meter_.get(), true);

  if (fade_model_) {
    const float* old[2] = {scratch_a_.data(), scratch_b_.data()};
    const std::size_t c = std::min<std::size_t>(k, 2);
    for (std::uint32_t j = 0; j < n; ++j) {
      const float w = smoothstep_weight(crossfade_pos_, crossfade_len_);
      // A weight of 0 gives the old model and 1 the new one. With 0.8 from the old, 0.4 from the
      // new and a weight of 0.25, the result is 0.7.
      for (std::size_t ch = 0; ch < c; ++ch) channels[ch][j] = old[ch][j] + (channels[ch][j] - old[ch][j]) * w;
      // Stops at the largest value instead of wrapping to 0, which would start the fade over.
      if (crossfade_pos_ < std::numeric_limits<std::uint32_t>::max()) ++crossfade_pos_;
    }
  }
  std::span<float> tail_channels[2];
  const std::size_t tc = std::min<std::size_t>(k, 2);
  for (std::size_t ch = 0; ch < tc; ++ch) tail_channels[ch] = std::span<float>(channels[ch], frames);
  // Uses the silence of the input, noted before processing, since the channels now hold the
  // output.
  mrq_common::silence_tail(silence_, std::span<const std::span<float>>(tail_channels, tc), silent, sample_rate_);
  return framework::ProcessStatus::ContinueIfNotQuiet;
}

// Built on the first call and shared by all instances. The callback makes a new EqualizerPlugin
// each time it is called.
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
