#pragma once
// Work the audio thread leaves to the background worker, and the worker's
// answers. Both queues are written without waiting; what does not fit is
// dropped and freed by the sender.
#include <cstdint>
#include <memory>
#include <variant>

#include "framework/bounded_queue.hpp"
#include "framework/worker.hpp"
#include "mrq/circuit_model.hpp"

namespace mrq {

using ModelBox = std::unique_ptr<CircuitModel>;

struct BuildModel {
  double rate = 0.0;  // host rate, Hz
  std::uint8_t factor = 1;
};
struct Refit {
  RefitAsk ask;
};
struct DropModel {
  ModelBox model;
};
struct DropRefitResult {
  CorrectorBox corrector;
};
using PluginTask = std::variant<BuildModel, Refit, DropModel, DropRefitResult>;

struct NewModel {
  double rate = 0.0;
  std::uint8_t factor = 1;
  ModelBox model;  // none: the build failed
};
struct RefitResult {
  CorrectorBox corrector;
  CorrectorBox twin;  // the second channel's copy when the fit serves both
  RefitRequest request;
};
struct RefitFailed {
  RefitRequest request;
};
using ModelMessage = std::variant<NewModel, RefitResult, RefitFailed>;

inline constexpr std::size_t kModelChannelCapacity = 64;
using ModelChannel = framework::BoundedQueue<ModelMessage>;

// Builds a model; none on failure (the text is dropped). Both channels take
// the offline flag.
ModelBox new_boxed_model(double host_rate, std::uint8_t factor, const EqParams& params, bool offline);

// Runs on the worker thread, one task at a time. Each worker thread keeps
// one refit solver, built on its first refit.
class PluginTaskExecutor final : public framework::TaskExecutor<PluginTask> {
 public:
  PluginTaskExecutor(std::shared_ptr<ModelChannel> channel, std::shared_ptr<EqParams> params)
      : channel_(std::move(channel)), params_(std::move(params)) {}
  void run_task(PluginTask task) override;

 private:
  std::shared_ptr<ModelChannel> channel_;
  std::shared_ptr<EqParams> params_;
};

}  // namespace mrq
