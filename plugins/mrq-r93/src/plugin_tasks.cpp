#include "mrq/plugin_tasks.hpp"

#include <optional>

namespace mrq {

ModelBox new_boxed_model(double host_rate, std::uint8_t factor, const EqParams& params, bool offline) {
  auto m = new_circuit_model(host_rate, factor, params);
  if (!m) return nullptr;
  (*m)->left.offline = offline;
  (*m)->right.offline = offline;
  return std::move(*m);
}

namespace {

// One per worker thread, shared by every instance whose tasks run there.
thread_local std::optional<RefitSolver> tls_refit_solver;

ModelMessage refit(const RefitAsk& ask) {
  if (!tls_refit_solver) {
    auto s = new_refit_solver();
    if (!s) return RefitFailed{ask.request};
    tls_refit_solver = std::move(*s);
  }
  auto fit = build_corrector_model(*tls_refit_solver, ask.request);
  if (!fit) return RefitFailed{ask.request};
  RefitResult r{std::make_unique<CorrectorModel>(std::move(*fit)), nullptr, ask.request};
  if (ask.for_both) r.twin = std::make_unique<CorrectorModel>(*r.corrector);
  return r;
}

}  // namespace

void PluginTaskExecutor::run_task(PluginTask task) {
  std::optional<ModelMessage> answer;
  if (auto* b = std::get_if<BuildModel>(&task)) {
    answer = NewModel{b->rate, b->factor, new_boxed_model(b->rate, b->factor, *params_, false)};
  } else if (auto* r = std::get_if<Refit>(&task)) {
    answer = refit(r->ask);
  }
  // DropModel and DropRefitResult: freed with the task.
  if (answer) channel_->try_push(*answer);  // a full channel: dropped here
}

}  // namespace mrq
