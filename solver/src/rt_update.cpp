// Update in place of a running block engine.
//
// A block whose element, capacitor and port counts and output map are
// unchanged is re-stamped: its records keep their places, only the values
// change. When its elements also keep their kinds and nodes (a potentiometer
// or resistor moved) the fixed LU pattern, which covers every position such
// an element can stamp, still fits, and the copy runs in the existing
// storage. When kinds or nodes changed (a changeover switch thrown, a pin
// rewired) the new Jacobian is checked against the pattern and analysed again
// if it reaches outside. A block whose structure changed is rebuilt from the
// engine's present node values.
#include "solver/rt_update.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "base/format.hpp"
#include "base/num.hpp"
#include "elab_context.hpp"
#include "rt_blocks_elements.hpp"
#include "solver/assembly.hpp"
#include "solver/hidden.hpp"
#include "solver/internal_error.hpp"
#include "solver/mna.hpp"

namespace solver {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

base::Failure block_failure(const SolverBlock& block, std::string_view text) {
  return base::fail(base::format("blok {}: {}", block.name, text));
}


// The block's share of the new partition.
struct BlockShare {
  std::span<const Element> elements;
  std::span<const CapEntry> capacitors;
  std::span<const BlockInput> inputs;
  std::uint64_t size = 0;
  std::span<const NodePair> outputs;
};

// Element, capacitor and port counts and the output map unchanged.
bool same_structure(const SolverBlock& block, const BlockShare& share) noexcept {
  const std::size_t ports = share.inputs.size();
  return share.size == block.unknowns() &&
         block.system.elements.size() == share.elements.size() + ports + 2 * share.capacitors.size() &&
         block.companions.size() == share.capacitors.size() &&
         block.port_sources.size() == ports && block.inputs.size() == ports &&
         std::ranges::equal(block.outputs, share.outputs);
}

// Same structure and every element, companion and port on the same nodes
// with the same kinds: the Jacobian can only have values where it had them.
bool same_pattern(const SolverBlock& block, const BlockShare& share) noexcept {
  for (std::size_t i = 0; i < share.elements.size(); ++i)
    if (!rt_detail::same_kind_and_nodes(block.system.elements[i], share.elements[i])) return false;
  for (std::size_t k = 0; k < share.capacitors.size(); ++k)
    if (block.companions[k].a != share.capacitors[k].a || block.companions[k].b != share.capacitors[k].b)
      return false;
  for (std::size_t k = 0; k < share.inputs.size(); ++k)
    if (block.port_sources[k].node != share.inputs[k].node) return false;
  return true;
}

// The re-stamped records of a block of unchanged structure: the partition's
// elements, then per capacitor its companion R (the block's own theta and dt)
// and an Isrc of the present history, then per port an Isrc of its present
// current. The outputs may be the block's own lists (in place: every record
// is read before the slot it occupies is written).
struct Restamped {
  std::span<Element> elements;        // the length of the block's list
  std::span<Companion> companions;    // one per capacitor
  std::span<PortSource> port_sources; // one per port
};

void restamp_records(const SolverBlock& block, const BlockShare& share, Restamped out) noexcept {
  std::size_t k = 0;
  for (const Element& e : share.elements) out.elements[k++] = e;
  for (std::size_t i = 0; i < share.capacitors.size(); ++i) {
    const CapEntry& cap = share.capacitors[i];
    const double history = block.companions[i].history;
    const double g = cap.c / (block.theta * block.dt);
    out.elements[k++] = rt_detail::make_resistor(cap.a, cap.b, g);
    out.elements[k] = rt_detail::make_isrc(cap.a, cap.b, history);
    out.companions[i] = {k++, cap.a, cap.b, g, history};
  }
  for (std::size_t i = 0; i < share.inputs.size(); ++i) {
    const el::Isrc* present =
        block.system.elements[block.port_sources[i].element].get_if<el::Isrc>();
    const double current = present ? present->i : 0.0;
    out.elements[k] = rt_detail::make_isrc(share.inputs[i].node, 0, current);
    out.port_sources[i] = {k++, share.inputs[i].g, share.inputs[i].node};
  }
}

// Empties the bypass slots in their storage.
void clear_bypass_slots(MnaSystem& system) noexcept {
  BypassEntry fresh;
  fresh.fill(std::numeric_limits<double>::quiet_NaN());
  std::ranges::fill(system.bypass_cache, fresh);
}

// Bypass slots of the new values start empty (no allocation when the
// element count stays).
void reset_bypass(MnaSystem& system) {
  if (!(system.bypass_tol > 0.0)) return;
  if (system.bypass_cache.size() != system.elements.size()) {
    set_bypass_tolerance(system, system.bypass_tol);
    return;
  }
  clear_bypass_slots(system);
}

// After new element values: whatever was factored or cached from the old
// values is dropped, so the next sample factors again.
void drop_factored_models(SolverBlock& block) noexcept {
  block.switch_model_valid = false;
  block.topology_unchanged = false;
  block.lu_cache_filled = 0;
  block.lu_reuse_ready = false;
  block.linear_part_ready = false;
  // a reduced block: the kept devices copied again, the Schur complements
  // of the new conductances (a singular sub-network keeps the sets as far
  // as they were computed)
  if (block.reduced) {
    ReducedNetwork& r = *block.reduced;
    for (std::size_t k = 0; k < r.kept_elements.size(); ++k) {
      r.system.elements[k] = block.system.elements[r.kept_elements[k]];
      rt_detail::renumber_nodes(r.system.elements[k], r.node_map);
    }
    (void)reduce_linear_subnetwork(r, block.system, block.companions);
    // the copied devices start with empty bypass slots (same count: in place)
    if (r.system.bypass_tol > 0.0) clear_bypass_slots(r.system);
  }
}

// Classification and element index lists, recomputed for a list whose kinds
// may have changed. Keeps the storage when the counts stay.
void reclassify(SolverBlock& block) {
  const auto& elements = block.system.elements;
  block.linear = std::ranges::all_of(elements, rt_detail::is_linear_element);
  block.switch_mode = block.sw_topology && nofast_switch() &&
                      std::ranges::all_of(elements, rt_detail::passes_switch_test);
  block.junction_list.clear();
  block.source_list.clear();
  std::size_t switches = 0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (rt_detail::is_junction(elements[i])) block.junction_list.push_back(i);
    if (rt_detail::is_source(elements[i])) block.source_list.push_back(i);
    if (rt_detail::is_opamp2(elements[i])) ++switches;
  }
  block.switch_pattern.resize(switches, 0);
  block.new_switch_pattern.resize(switches, 0);
  if (block.lu_cache_capacity > 0) {
    block.switch_list.clear();
    for (std::size_t i = 0; i < elements.size(); ++i)
      if (rt_detail::is_opamp2(elements[i])) block.switch_list.push_back(i);
  }
}

// The new elements' Jacobian at the block's present node values, marked as
// the block build marks it for analysis.
std::vector<double> pattern_sample(const SolverBlock& block, const std::vector<Element>& elements) {
  const std::size_t n = block.unknowns();
  const MnaSystem probe = MnaSystem::from_elements(elements, n + 1);
  std::vector<double> jm(n * n, 0.0), f(n, 0.0);
  newton_assemble(probe, block.x, 1.0, jm, f);
  return analysis_matrix(elements, n, jm);
}

bool inside_pattern(std::span<const double> sample, std::span<const std::size_t> lu_positions) {
  for (std::size_t p = 0; p < sample.size(); ++p)
    if (!(sample[p] == 0.0) && !std::ranges::binary_search(lu_positions, p)) return false;
  return true;
}

// Re-stamp of a block whose elements changed kinds or nodes. The block is
// changed only when the new elements fit its pattern or a new analysis of it
// succeeds.
base::Status restamp_new_pattern(SolverBlock& block, const BlockShare& share) {
  std::vector<Element> elements(block.system.elements.size());
  std::vector<Companion> companions(block.companions.size());
  std::vector<PortSource> ports(block.port_sources.size());
  restamp_records(block, share, {elements, companions, ports});

  const std::vector<double> sample = pattern_sample(block, elements);
  std::optional<FixedLu> lu;
  if (!inside_pattern(sample, block.newton.lu_positions)) {
    lu = FixedLu::analyse(sample, block.unknowns());
    if (!lu) return block_failure(block, "FixedLu: singulárny Jacobián bloku");
  }

  block.system.elements = std::move(elements);
  block.companions = std::move(companions);
  block.port_sources = std::move(ports);
  if (lu) {
    block.newton.bind_lu(std::move(*lu), sample);
    // cache slots and the present model's room follow the new fill
    if (block.switch_mode || block.lu_cache_capacity > 0) {
      const LuFillCount fill = block.newton.lu->fill_count();
      block.topology_lu = LuFactors::with_capacity(fill.lower, fill.n, fill.upper);
    }
  }
  const std::size_t switches_before = block.switch_pattern.size();
  reset_bypass(block.system);
  reclassify(block);
  // Cached topologies are only valid for the same switch count: a slot of the
  // old length would be handed to the solve as the present pattern.
  const bool switches_changed = block.switch_pattern.size() != switches_before;
  if ((lu || switches_changed) && block.lu_cache_capacity > 0)
    block_reset_topology_cache(block, block.lu_cache_capacity);
  return {};
}

// Re-stamp of a block whose elements keep kinds and nodes: in place, no
// allocation.
void restamp_same_pattern(SolverBlock& block, const BlockShare& share) {
  restamp_records(block, share, {block.system.elements, block.companions, block.port_sources});
  reset_bypass(block.system);
  reclassify(block);
}

// Rebuild from the engine's present node values.
base::Status rebuild(BlockEngine& engine, std::size_t index, const BlockSpec& spec,
                     const BlockShare& share, bool sw_topology) {
  SolverBlock& old = engine.blocks[index];
  std::vector<double> x0(share.size, 0.0);
  for (const auto& [global, local] : share.outputs) x0[local - 1] = engine.x[global];
  std::vector<BlockPort> ports;
  std::vector<InputSource> sources;
  for (const BlockInput& in : share.inputs) {
    if (in.source.kind == InputSource::Kind::Node) x0[in.node - 1] = engine.x[in.source.index];
    ports.push_back({in.node, in.g});
    sources.push_back(in.source);
  }
  // A rebuild from a faulted state would make the new DC state non-finite.
  if (!std::ranges::all_of(x0, [](double v) { return std::isfinite(v); }))
    return block_failure(old, "hodnoty uzlov nie sú konečné");

  const double dt = spec.slow ? static_cast<double>(engine.decimation) * engine.dt : engine.dt;
  const double theta = spec.theta.value_or(engine.theta);
  auto built = block_build(share.size, std::vector<Element>(share.elements.begin(), share.elements.end()),
                           share.capacitors, ports, std::move(x0), dt, theta, sw_topology,
                           engine.reduce);
  if (!built) return block_failure(old, built.error());
  SolverBlock& block = *built;

  // what the new block takes over from the old one
  if (old.system.bypass_tol > 0.0) {
    set_bypass_tolerance(block.system, old.system.bypass_tol);
    if (block.reduced) set_bypass_tolerance(block.reduced->system, old.system.bypass_tol);
  }
  block.system.pmos_symmetric = old.system.pmos_symmetric;
  block.system.jfet_symmetric = old.system.jfet_symmetric;
  block.fallbacks = old.fallbacks;
  block.failures = old.failures;
  block.correction_accepts = old.correction_accepts;
  block.holds = old.holds;
  block.newton.iterations = old.newton.iterations;
  block.max_junction_step = old.max_junction_step;
  block.no_fallback = old.no_fallback;
  block.predict = old.predict;
  block.skipped = old.skipped;
  block.noise_gain = old.noise_gain;
  block.noise_seed = old.noise_seed;
  block.max_topology_passes = old.max_topology_passes;
  if (old.lu_cache_capacity > 0) block_reset_topology_cache(block, old.lu_cache_capacity);

  block.name = std::move(old.name);
  block.timing_ns = old.timing_ns;
  block.slow = old.slow;
  block.outputs.assign(share.outputs.begin(), share.outputs.end());
  block.inputs = std::move(sources);
  block.input_values.assign(block.inputs.size(), 0.0);
  old = std::move(block);
  return {};
}

// Owner maps from the blocks' outputs (after a rebuild changed one).
void refresh_owners(BlockEngine& engine) {
  std::ranges::fill(engine.node_owner, BlockEngine::kNoOwner);
  std::ranges::fill(engine.node_slow, std::uint8_t{0});
  for (std::size_t k = 0; k < engine.blocks.size(); ++k)
    for (const auto& [global, local] : engine.blocks[k].outputs) {
      engine.node_owner[global] = static_cast<std::uint32_t>(k);
      engine.node_slow[global] = engine.blocks[k].slow ? 1 : 0;
    }
  engine.slow_nodes.clear();
  for (std::size_t g = 0; g < engine.node_slow.size(); ++g)
    if (engine.node_slow[g]) engine.slow_nodes.push_back(g);
}

}  // namespace

base::Status rt_blocks_update(BlockEngine& engine, const Circuit& circuit,
                              const ElabParams& params, std::span<const BlockSpec> specs) {
  auto inputs = block_input_nodes(circuit, params);
  if (!inputs) return inputs.failure();
  auto partition = partition_blocks(circuit, params, specs, *inputs, engine.x_dc);
  if (!partition) return partition.failure();
  const BlockPartition& part = *partition;
  require(specs.size() >= engine.blocks.size() && part.sizes.size() >= engine.blocks.size(),
          "rt_blocks_update: fewer block specs than blocks");

  engine.input_nodes = std::move(*inputs);
  for (std::size_t i = 0; i < engine.blocks.size(); ++i) {
    SolverBlock& block = engine.blocks[i];
    const BlockShare share{part.elements[i], part.capacitors[i], part.inputs[i], part.sizes[i],
                           part.outputs[i]};
    // a reduced block whose devices moved is reduced anew
    if (same_structure(block, share) && !(block.reduced && !same_pattern(block, share))) {
      if (same_pattern(block, share)) {
        restamp_same_pattern(block, share);
      } else if (auto ok = restamp_new_pattern(block, share); !ok) {
        return ok;
      }
      drop_factored_models(block);
      if (block.linear_part_mode && !block.newton.pattern.empty()) setup_linear_part(block);
      for (std::size_t k = 0; k < share.inputs.size(); ++k) block.inputs[k] = share.inputs[k].source;
      continue;
    }
    const bool outputs_changed = !std::ranges::equal(block.outputs, share.outputs);
    if (auto ok = rebuild(engine, i, specs[i], share, params.sw_topology); !ok) return ok;
    if (outputs_changed) refresh_owners(engine);
  }
  return {};
}

void rt_blocks_add_at_node(BlockEngine& engine, std::uint64_t node, double v) noexcept {
  if (node >= engine.node_owner.size()) return;
  const std::uint32_t owner = engine.node_owner[node];
  if (owner == BlockEngine::kNoOwner || owner >= engine.blocks.size()) return;
  SolverBlock& block = engine.blocks[owner];
  const auto out = std::ranges::find_if(block.outputs,
                                        [&](const NodePair& p) { return p.first == node; });
  if (out == block.outputs.end()) return;
  const std::uint64_t l = out->second;

  block.x[l - 1] += v;
  block.x_prev[l - 1] += v;
  block.x_saved[l - 1] += v;
  // the history moves with the voltage, so the capacitor current stays
  for (Companion& c : block.companions) {
    if (c.a == l) c.history += c.g * v;
    if (c.b == l) c.history -= c.g * v;
  }
  block.residual = kInf;
  if (block.reduced) gather_reduced(block);

  engine.x[node] += v;
  engine.x_prev[node] += v;
  engine.x_prev2[node] += v;
  engine.period_x[node] += v;
  engine.period_x_prev[node] += v;
}

// ---------------------------------------------------------------------------
// Real-time value changes

namespace {

const Component* find_component(const Circuit& circuit, std::string_view reference) {
  const auto it = std::ranges::find_if(circuit.components,
                                       [&](const Component& c) { return c.ref == reference; });
  return it == circuit.components.end() ? nullptr : &*it;
}

// The values a bound element takes for track resistances r1 and r2, exactly
// as the elaborator computes them.
void write_value(Element& e, RtValueRole role, double r1, double r2) noexcept {
  switch (role) {
    case RtValueRole::Track1: e.as<el::R>().g = 1.0 / r1; break;
    case RtValueRole::Track2: e.as<el::R>().g = 1.0 / r2; break;
    case RtValueRole::Noise1: e.as<el::Noise>().s2 = elab::kFourKT / r1; break;
    case RtValueRole::Noise2: e.as<el::Noise>().s2 = elab::kFourKT / r2; break;
  }
}

struct TrackOhms {
  double r1 = 0.0;
  double r2 = 0.0;
};

TrackOhms pot_tracks(double track_ohms, double position) noexcept {
  const double x = base::min_num(base::max_num(position, 1e-6), 0.999999);
  return {track_ohms * x, track_ohms * (1.0 - x)};
}

void apply_values(BlockEngine& engine, const RtValueBinding& binding, TrackOhms ohms) noexcept {
  for (const RtValueTarget& t : binding.targets) {
    require(t.block < engine.blocks.size() &&
                t.element < engine.blocks[t.block].system.elements.size(),
            "rt_blocks_set_value: binding of another engine");
    write_value(engine.blocks[t.block].system.elements[t.element], t.role, ohms.r1, ohms.r2);
  }
  for (const std::uint32_t b : binding.blocks) drop_factored_models(engine.blocks[b]);
}

// Exact equality of two elements: the text form writes every field, floats
// as their shortest round-trip decimals.
bool same_element(const Element& a, const Element& b) { return fmt_element(a) == fmt_element(b); }

// The role of an element that differs between the two probe partitions: its
// values there are exactly those of the law at both probe values.
std::optional<RtValueRole> role_of(const Element& e1, const Element& e2, TrackOhms at1,
                                   TrackOhms at2, bool two_tracks) {
  const bool is_r = e1.kind() == ElementKind::R;
  if (!is_r && e1.kind() != ElementKind::Noise) return std::nullopt;
  const RtValueRole candidates[2][2] = {{RtValueRole::Noise1, RtValueRole::Noise2},
                                        {RtValueRole::Track1, RtValueRole::Track2}};
  for (const RtValueRole role : candidates[is_r ? 1 : 0]) {
    if (!two_tracks && (role == RtValueRole::Track2 || role == RtValueRole::Noise2)) continue;
    Element want1 = e1, want2 = e2;
    write_value(want1, role, at1.r1, at1.r2);
    write_value(want2, role, at2.r1, at2.r2);
    if (same_element(want1, e1) && same_element(want2, e2)) return role;
  }
  return std::nullopt;
}

}  // namespace

base::Result<RtValueBinding> rt_blocks_bind_value(const BlockEngine& engine,
                                                  const Circuit& circuit,
                                                  const ElabParams& params,
                                                  std::span<const BlockSpec> specs,
                                                  std::string_view reference) {
  const Component* part = find_component(circuit, reference);
  if (part == nullptr) return base::fail(base::format("{}: súčiastka neexistuje", reference));
  RtValueBinding binding;
  binding.reference = std::string(reference);
  const PartKind kind = part_kind(part->part);
  if (kind == PartKind::Pot) {
    binding.kind = RtValueBinding::Kind::Pot;
  } else if (kind == PartKind::Resistor) {
    binding.kind = RtValueBinding::Kind::Resistor;
  } else {
    return base::fail(base::format("{}: nie je potenciometer ani rezistor", reference));
  }
  const bool pot = binding.kind == RtValueBinding::Kind::Pot;
  binding.tolerance = tolerance_factor(params, binding.reference);
  if (pot) {
    auto r = elab::resistance_of(params, *part);
    if (!r) return r.failure();
    binding.track_ohms = *r * binding.tolerance;
  }

  // two probe partitions that differ only in this value
  constexpr double kProbe[2] = {0.25, 0.75};
  constexpr double kProbeOhms[2] = {1000.0, 3000.0};
  std::optional<BlockPartition> probes[2];
  TrackOhms at[2];
  auto inputs = block_input_nodes(circuit, params);
  if (!inputs) return inputs.failure();
  for (int k = 0; k < 2; ++k) {
    ElabParams p = params;
    if (pot) {
      p.pots[binding.reference] = kProbe[k];
      at[k] = pot_tracks(binding.track_ohms, kProbe[k]);
    } else {
      p.r_values[binding.reference] = kProbeOhms[k];
      at[k] = {kProbeOhms[k] * binding.tolerance, 0.0};
    }
    auto part_k = partition_blocks(circuit, p, specs, *inputs, engine.x_dc);
    if (!part_k) return part_k.failure();
    probes[k] = std::move(*part_k);
  }

  const auto mismatch = [&] {
    return base::fail(base::format("{}: motor nezodpovedá obvodu", reference));
  };
  const BlockPartition& p1 = *probes[0];
  const BlockPartition& p2 = *probes[1];
  if (p1.elements.size() < engine.blocks.size() || p2.elements.size() != p1.elements.size())
    return mismatch();
  for (std::size_t b = 0; b < engine.blocks.size(); ++b) {
    const auto& e1 = p1.elements[b];
    const auto& e2 = p2.elements[b];
    const auto& own = engine.blocks[b].system.elements;
    if (e2.size() != e1.size() || own.size() < e1.size()) return mismatch();
    for (std::size_t i = 0; i < e1.size(); ++i) {
      if (!rt_detail::same_kind_and_nodes(e1[i], e2[i]) || !rt_detail::same_kind_and_nodes(e1[i], own[i]))
        return mismatch();
      if (same_element(e1[i], e2[i])) continue;
      const auto role = role_of(e1[i], e2[i], at[0], at[1], pot);
      if (!role)
        return base::fail(base::format("{}: hodnotu nemožno meniť na mieste", reference));
      binding.targets.push_back({static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(i), *role});
      if (binding.blocks.empty() || binding.blocks.back() != b)
        binding.blocks.push_back(static_cast<std::uint32_t>(b));
    }
  }
  return binding;
}

void rt_blocks_set_pot(BlockEngine& engine, const RtValueBinding& binding,
                       double position) noexcept {
  require(binding.kind == RtValueBinding::Kind::Pot, "rt_blocks_set_pot: not a potentiometer");
  apply_values(engine, binding, pot_tracks(binding.track_ohms, position));
}

bool rt_blocks_set_resistance(BlockEngine& engine, const RtValueBinding& binding,
                              double ohms) noexcept {
  require(binding.kind == RtValueBinding::Kind::Resistor,
          "rt_blocks_set_resistance: not a resistor");
  if (!(std::isfinite(ohms) && ohms > 0.0)) return false;
  apply_values(engine, binding, {ohms * binding.tolerance, 0.0});
  return true;
}

}  // namespace solver
