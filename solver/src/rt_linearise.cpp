// State-space models of a block engine by stepping copies of it.
//
// With h the companion histories and u the input, one engine step of a
// linear engine whose blocks read no later block is the affine map
//   h' = A·h + b·u + x0,   y = c·h + d·u + y0,
// so probing with zero, unit states and a unit input reads off its columns.
// A block that reads a later block sees that block's node extrapolated from
// the last two samples; the step then depends on node history too and no
// such model of the states exists.
#include "solver/rt_linearise.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/format.hpp"

namespace solver {
namespace {

base::Status check_nodes(const BlockEngine& engine, std::span<const std::uint64_t> nodes) {
  for (const std::uint64_t node : nodes)
    if (node >= engine.x.size())
      return base::fail(base::format("linearizácia: uzol {} mimo motora ({} uzlov)", node,
                                     engine.x.size()));
  return {};
}

base::Status check_no_feedback(const BlockEngine& engine) {
  const std::vector<FeedbackPair> pairs = rt_blocks_feedback_pairs(engine);
  if (pairs.empty()) return {};
  return base::fail(base::format("linearizácia: blok {} číta uzol neskoršieho bloku {}",
                                 pairs.front().reader, pairs.front().owner));
}

// One engine step from states h with input a and the extra inputs.
void step_from(BlockEngine& work, std::span<const double> h, double a,
               std::span<const double> extra) {
  rt_blocks_set_companion_states(work, h);
  (void)rt_blocks_step(work, a, 0.0, extra);  // a step that does not converge is not reported
}

// The inputs of a central-difference linearisation and how to apply them.
struct ProbeInputs {
  std::uint64_t extra_inputs = 0;    // engine extra inputs after input a
  std::span<const StageRef> stages;  // then one injection per stage
  double state_step = 0.0;
  double input_step = 0.0;      // inputs a and extra
  double injection_step = 0.0;  // stage inputs

  std::size_t count() const noexcept { return 1 + extra_inputs + stages.size(); }
};

// The OpAmp2 a stage names, or nullptr (index out of range or another kind).
el::OpAmp2* stage_element(BlockEngine& engine, const StageRef& stage) noexcept {
  if (stage.block >= engine.blocks.size()) return nullptr;
  auto& elements = engine.blocks[stage.block].system.elements;
  if (stage.element >= elements.size()) return nullptr;
  return elements[stage.element].get_if<el::OpAmp2>();
}

// E(h, u) of the central differences: a fresh copy of `saved`, states h,
// stage injections, one step; next states into h_out, outputs into y_out.
class Evaluator {
 public:
  Evaluator(const BlockEngine& saved, std::span<const std::uint64_t> nodes, const ProbeInputs& in)
      : saved_(saved), work_(saved), nodes_(nodes), in_(in), extra_(in.extra_inputs, 0.0) {}

  void operator()(std::span<const double> h, std::span<const double> u, std::span<double> h_out,
                  std::span<double> y_out) {
    work_ = saved_;  // copy-assignment keeps the storage of the previous copy
    rt_blocks_set_companion_states(work_, h);
    for (std::size_t i = 0; i < in_.stages.size(); ++i)
      if (el::OpAmp2* op = stage_element(work_, in_.stages[i]))
        op->inj = u[1 + in_.extra_inputs + i];
    std::copy_n(u.begin() + 1, in_.extra_inputs, extra_.begin());
    (void)rt_blocks_step(work_, u[0], 0.0, extra_);
    rt_blocks_get_companion_states(work_, h_out);
    for (std::size_t i = 0; i < nodes_.size(); ++i) y_out[i] = work_.x[nodes_[i]];
  }

 private:
  const BlockEngine& saved_;
  BlockEngine work_;
  std::span<const std::uint64_t> nodes_;
  const ProbeInputs& in_;
  std::vector<double> extra_;
};

base::Result<StateSpaceMimo> central_differences(const BlockEngine& engine,
                                                 std::span<const std::uint64_t> nodes,
                                                 const ProbeInputs& in) {
  if (auto ok = check_nodes(engine, nodes); !ok) return ok.failure();
  if (auto ok = check_no_feedback(engine); !ok) return ok.failure();

  StateSpaceMimo s;
  s.n = rt_blocks_companion_count(engine);
  s.m = in.count();
  s.p = nodes.size();
  const std::size_t n = s.n, m = s.m, p = s.p;
  s.a.assign(n * n, 0.0);
  s.b.assign(n * m, 0.0);
  s.c.assign(p * n, 0.0);
  s.d.assign(p * m, 0.0);
  s.x0.assign(n, 0.0);
  s.y0.assign(p, 0.0);
  s.drift.assign(n, 0.0);
  rt_blocks_get_companion_states(engine, s.x0);

  Evaluator evaluate(engine, nodes, in);
  std::vector<double> h(s.x0), u(m, 0.0);
  std::vector<double> h_plus(n), h_minus(n), y_plus(p), y_minus(p), h1(n);

  // the linearisation point
  evaluate(h, u, h1, s.y0);
  for (std::size_t r = 0; r < n; ++r) s.drift[r] = h1[r] - s.x0[r];

  // states
  for (std::size_t k = 0; k < n; ++k) {
    const double delta = std::max(std::abs(s.x0[k]), 1e-6) * in.state_step;
    h[k] = s.x0[k] + delta;
    evaluate(h, u, h_plus, y_plus);
    h[k] = s.x0[k] - delta;
    evaluate(h, u, h_minus, y_minus);
    h[k] = s.x0[k];
    for (std::size_t r = 0; r < n; ++r) s.a[r * n + k] = (h_plus[r] - h_minus[r]) / (2.0 * delta);
    for (std::size_t i = 0; i < p; ++i) s.c[i * n + k] = (y_plus[i] - y_minus[i]) / (2.0 * delta);
  }

  // inputs
  for (std::size_t j = 0; j < m; ++j) {
    const double delta = j < 1 + in.extra_inputs ? in.input_step : in.injection_step;
    u[j] = delta;
    evaluate(h, u, h_plus, y_plus);
    u[j] = -delta;
    evaluate(h, u, h_minus, y_minus);
    u[j] = 0.0;
    for (std::size_t r = 0; r < n; ++r) s.b[r * m + j] = (h_plus[r] - h_minus[r]) / (2.0 * delta);
    for (std::size_t i = 0; i < p; ++i) s.d[i * m + j] = (y_plus[i] - y_minus[i]) / (2.0 * delta);
  }
  return s;
}

}  // namespace

base::Result<StateSpaceModel> rt_blocks_linearise(const BlockEngine& engine,
                                                  std::uint64_t out_node) {
  for (const SolverBlock& block : engine.blocks)
    if (!block.linear) return base::fail(base::format("blok {} nie je lineárny", block.name));
  const std::uint64_t out[1] = {out_node};
  if (auto ok = check_nodes(engine, out); !ok) return ok.failure();
  if (auto ok = check_no_feedback(engine); !ok) return ok.failure();

  // The probing steps run one after another on one copy: a linear block's
  // step solves its system exactly, so where it starts does not matter.
  BlockEngine work = engine;
  StateSpaceModel s;
  s.n = rt_blocks_companion_count(engine);
  const std::size_t n = s.n;
  s.a.assign(n * n, 0.0);
  s.b.assign(n, 0.0);
  s.c.assign(n, 0.0);
  s.x0.assign(n, 0.0);
  const std::vector<double> zero(n, 0.0);
  std::vector<double> h(n, 0.0), unit(n, 0.0);

  // constant terms: twice from zero states, so that the node values the
  // first step starts from are settled too
  step_from(work, zero, 0.0, {});
  step_from(work, zero, 0.0, {});
  rt_blocks_get_companion_states(work, s.x0);
  s.y0 = work.x[out_node];

  // unit states
  for (std::size_t k = 0; k < n; ++k) {
    unit[k] = 1.0;
    step_from(work, unit, 0.0, {});
    unit[k] = 0.0;
    rt_blocks_get_companion_states(work, h);
    for (std::size_t r = 0; r < n; ++r) s.a[r * n + k] = h[r] - s.x0[r];
    s.c[k] = work.x[out_node] - s.y0;
  }

  // unit input
  step_from(work, zero, 1.0, {});
  rt_blocks_get_companion_states(work, h);
  for (std::size_t r = 0; r < n; ++r) s.b[r] = h[r] - s.x0[r];
  s.d = work.x[out_node] - s.y0;
  return s;
}

base::Result<StateSpaceMimo> rt_blocks_linearise_mimo(const BlockEngine& engine,
                                                      std::span<const std::uint64_t> nodes,
                                                      std::uint64_t extra_inputs, double step) {
  ProbeInputs in;
  in.extra_inputs = extra_inputs;
  in.state_step = step;
  in.input_step = step;
  return central_differences(engine, nodes, in);
}

base::Result<StateSpaceMimo> rt_blocks_linearise_probes(const BlockEngine& engine,
                                                        std::span<const std::uint64_t> nodes,
                                                        std::uint64_t extra_inputs,
                                                        std::span<const StageRef> stages,
                                                        double state_step, double injection_step) {
  ProbeInputs in;
  in.extra_inputs = extra_inputs;
  in.stages = stages;
  in.state_step = state_step;
  in.input_step = state_step;
  in.injection_step = injection_step;
  return central_differences(engine, nodes, in);
}

std::vector<FeedbackPair> rt_blocks_feedback_pairs(const BlockEngine& engine) {
  std::vector<FeedbackPair> pairs;
  for (std::size_t j = 0; j < engine.blocks.size(); ++j) {
    const SolverBlock& reader = engine.blocks[j];
    for (const InputSource& src : reader.inputs) {
      if (src.kind != InputSource::Kind::Node || src.index >= engine.node_owner.size()) continue;
      const std::uint32_t owner = engine.node_owner[src.index];
      if (owner != BlockEngine::kNoOwner && owner > j)
        pairs.push_back({reader.name, engine.blocks[owner].name});
    }
  }
  return pairs;
}

std::vector<DeadbandStage> rt_blocks_deadband_stages(const BlockEngine& engine) {
  std::vector<DeadbandStage> stages;
  for (std::size_t b = 0; b < engine.blocks.size(); ++b) {
    const SolverBlock& block = engine.blocks[b];
    const auto global_of = [&](std::uint64_t local) -> std::optional<std::uint64_t> {
      for (const auto& [global, l] : block.outputs)
        if (l == local) return global;
      return std::nullopt;
    };
    for (std::size_t i = 0; i < block.system.elements.size(); ++i) {
      const el::OpAmp2* op = block.system.elements[i].get_if<el::OpAmp2>();
      if (op == nullptr || !(op->kdb > 0.0)) continue;
      const auto node_o = global_of(op->o);
      const auto node_x = global_of(op->x);
      if (!node_o || !node_x) continue;
      stages.push_back({b, i, *node_o, *node_x, op->gout, op->vdb, op->kdb});
    }
  }
  return stages;
}

std::vector<BlockSummary> rt_blocks_block_summary(const BlockEngine& engine) {
  std::vector<BlockSummary> summary;
  for (const SolverBlock& block : engine.blocks)
    summary.push_back({block.name, block.linear_part_mode && block.linear_part_ready,
                       block.linear_part_entries.size()});
  return summary;
}

}  // namespace solver
