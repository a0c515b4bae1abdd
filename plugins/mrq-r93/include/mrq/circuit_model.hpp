#pragma once
// The whole simulated equalizer for one host rate and oversampling factor:
// two channels and what they share per host sample (level updates, the Link
// blend, the power ramp), and the moves of equalizer refits between the
// channels and whoever fits them. Owned by one thread at a time.
#include <cstdint>
#include <memory>
#include <span>

#include "base/result.hpp"
#include "mrq/led_meter.hpp"
#include "mrq/params.hpp"
#include "mrq_r93/channel_model.hpp"

namespace mrq {

// A non-owning callable reference: no allocation, called in place.
template <class Arg>
class Callback {
 public:
  template <class F>
  Callback(F& f) noexcept  // NOLINT: implicit on purpose
      : object_(&f), call_([](void* o, Arg a) noexcept { (*static_cast<F*>(o))(std::move(a)); }) {}
  void operator()(Arg a) const noexcept { call_(object_, std::move(a)); }

 private:
  void* object_;
  void (*call_)(void*, Arg) noexcept;
};

// A refit to ask for; one fit may serve both channels (Link mode), and then
// the fitter delivers the second copy too.
struct RefitAsk {
  RefitRequest request;
  bool for_both = false;
};

struct CircuitModel {
  ChannelModel left;
  ChannelModel right;
  double host_rate = 0.0;
  std::uint64_t level_counter = 0;
  std::uint64_t level_interval = 32;
  double link_blend = 0.0;  // 1 Stereo, 0 Link; NaN until the first sample
  double link_step = 0.0;   // 50 ms
  float power_ramp = 0.0f;  // 1 on; NaN until the first sample
  float power_step = 0.0f;  // 10 ms
  std::uint8_t factor = 1;

  ChannelModel& channel(std::size_t i) noexcept { return i == 0 ? left : right; }
};

ChannelSettings channel_settings_from_params(const ChannelParams& p) noexcept;
// The right channel follows the left in Link mode.
const ChannelParams& params_for_channel(const EqParams& p, std::size_t channel) noexcept;

base::Result<std::unique_ptr<CircuitModel>> new_circuit_model(double host_rate, std::uint8_t factor,
                                                              const EqParams& params);

// One block in place over the first min(k, 2) buffers of `frames` samples.
// The fading model passes advance_smoothers false: it reads the smoothers
// and lights no LED.
void process_channels(CircuitModel& m, EqParams& params, std::span<float* const> buffers, std::uint32_t frames,
                      LedMeter* meter, bool advance_smoothers) noexcept;

// Asks each processed channel for a refit; one ask serves both channels
// when they want the same fit. Offline the channels fit at once.
void queue_refits(CircuitModel& m, const EqParams& params, std::size_t count, Callback<RefitAsk> ask);
// Every pooled corrector to `dispose`.
void hand_back_refit_results(CircuitModel& m, Callback<CorrectorBox> dispose) noexcept;
// Installs a fit in the channels it answers; `twin` is the copy for the
// second one. Without a twin the fit serves one channel only (both then
// asked separately, and the other's answer follows); nothing is allocated.
// What is not installed goes to `dispose`.
void on_refit_result(CircuitModel& m, const RefitRequest& q, CorrectorBox fit, CorrectorBox twin,
                     Callback<CorrectorBox> dispose);
void on_refit_failed(CircuitModel& m, const RefitRequest& q) noexcept;
// A request that never reached the fitter: the channels it was for ask again.
void forget_refit_request(CircuitModel& m, const RefitRequest& q) noexcept;

std::uint32_t model_latency(const CircuitModel& m, bool transformer_switch = false) noexcept;
void reset_circuit_model(CircuitModel& m) noexcept;

}  // namespace mrq
