// Statistics, listings and the bypass study of a block engine.
#include "solver/rt_blocks_stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/format.hpp"
#include "base/utf8.hpp"
#include "rt_blocks_elements.hpp"

namespace solver {
namespace {

// Reports on a block engine without changing it: totals over all blocks, per-block lists, and
// tab-separated text listings of elements and nodes. The counters are raised while blocks are
// stepped and solved; the functions here only read and combine them, through a small projection
// passed to a summing or a collecting helper. The bypass study is the one part with a state of its
// own. It is created once from a set of tolerances and then fed the engine's present node values
// call after call, to count how often a device evaluation could have been skipped.
template <class Field>
std::uint64_t sum_of(const BlockEngine& engine, Field field) noexcept {
  std::uint64_t total = 0;
  for (const SolverBlock& block : engine.blocks) total += field(block);
  return total;
}

// Results keep the order of engine.blocks, one entry per block, so entries with the same index in
// different lists belong to the same block.
template <class T, class Field>
std::vector<T> list_of(const BlockEngine& engine, Field field) {
  std::vector<T> out;
  out.reserve(engine.blocks.size());
  for (const SolverBlock& block : engine.blocks) out.push_back(field(block));
  return out;
}

// An empty list gives "[]", and {3, 0} gives "[3, 0]".
std::string bracketed(std::span<const std::uint64_t> values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i)
    out += base::format(i == 0 ? "{}" : ", {}", values[i]);
  return out + "]";
}

// The first `count` characters (code points) of a UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
  // decode_utf8 moves pos past a whole character, so the cut cannot fall inside a multi-byte one.
  // For "Ωab" and a count of 2, pos goes to 2 and then 3, which keeps "Ωa".
  std::size_t pos = 0;
  for (std::size_t k = 0; k < count && pos < text.size(); ++k) (void)base::decode_utf8(text, pos);
  return text.substr(0, pos);
}

// Element index -> role in a capacitor companion.
enum class CompanionRole : std::uint8_t { None, Conductance, Source };

// Relies on a companion's conductance being stored directly before its source: a source at 3 marks
// element 2 as its conductance. A source at 0 has nothing before it.
std::vector<CompanionRole> companion_roles(const SolverBlock& block) {
  std::vector<CompanionRole> roles(block.system.elements.size(), CompanionRole::None);
  for (const Companion& c : block.companions) {
    roles[c.source_element] = CompanionRole::Source;
    if (c.source_element > 0) roles[c.source_element - 1] = CompanionRole::Conductance;
  }
  return roles;
}

// A capacitor is shown once, as "C" from its source element; its conductance returns an empty
// label, which the node listing drops. For a plain resistor the stored g is inverted, so 0.001 is
// shown as a resistance of 1000.
std::string node_label(const Element& e, CompanionRole role) {
  switch (e.kind()) {
    case ElementKind::R:
      return role == CompanionRole::Conductance ? std::string()
                                                : base::format("R{:.0}", 1.0 / e.as<el::R>().g);
    case ElementKind::Diode: return "D";
    case ElementKind::Bjt: return "Q";
    case ElementKind::Pmos: return "M";
    case ElementKind::DiodeRs: return "Drs";
    case ElementKind::Njfet: return "J";
    case ElementKind::OpAmp:
    case ElementKind::OpAmp2: return "U";
    case ElementKind::Isrc: return role == CompanionRole::Source ? "C" : "I";
    case ElementKind::Gyr: return "G";
    case ElementKind::NlCap: return "NC";
    case ElementKind::Noise:
    case ElementKind::Noise1f: return "N";
  }
  return {};
}

// Nodes count from 1 and ground is 0, so ground has no entry in x and reads as zero volts.
double at(std::span<const double> x, std::uint64_t node) noexcept { return node == 0 ? 0.0 : x[node - 1]; }

}  // namespace

std::uint64_t rt_blocks_newton_iterations(const BlockEngine& e) noexcept {
  return sum_of(e, [](const SolverBlock& b) { return b.newton.iterations; });
}
// Work is in budget units, not iterations: block_solve charges two units for one Newton solve.
std::uint64_t rt_blocks_newton_work(const BlockEngine& e) noexcept {
  return sum_of(e, [](const SolverBlock& b) { return b.newton.budget_used; });
}
// Rises at most once per sample, when Newton from the predicted point fails with budget left. It
// counts even if no_fallback then skips the longer retry.
std::uint64_t rt_blocks_fallbacks(const BlockEngine& e) noexcept {
  return sum_of(e, [](const SolverBlock& b) { return b.fallbacks; });
}
// Counts samples that ended back at the start state and were reported as not converged. Held
// samples are counted apart.
std::uint64_t rt_blocks_failures(const BlockEngine& e) noexcept {
  return sum_of(e, [](const SolverBlock& b) { return b.failures; });
}
// Samples taken although the budget ran out, because the last Newton step was below 0.005.
std::uint64_t rt_blocks_correction_accepts(const BlockEngine& e) noexcept {
  return sum_of(e, [](const SolverBlock& b) { return b.correction_accepts; });
}
std::uint64_t rt_blocks_holds(const BlockEngine& e) noexcept {
  return sum_of(e, [](const SolverBlock& b) { return b.holds; });
}
// Counts returns to a stored topology. Solves that stay in the present one do not appear here but
// in cached_solves.
std::uint64_t rt_blocks_lu_cache_hits(const BlockEngine& e) noexcept {
  return sum_of(e, [](const SolverBlock& b) { return b.lu_cache_hits; });
}
std::uint64_t rt_blocks_switch_factorizations(const BlockEngine& e) noexcept {
  return sum_of(e, [](const SolverBlock& b) { return b.switch_factorizations; });
}
// Each successful run of topology passes adds one, however many passes it took.
std::uint64_t rt_blocks_topology_accepts(const BlockEngine& e) noexcept {
  return sum_of(e, [](const SolverBlock& b) { return b.topology_accepts; });
}

// The value is the largest change of x over the last step, not an equation error. A failed or held
// block stores infinity, which then dominates the result. No blocks gives 0.
double rt_blocks_max_residual(const BlockEngine& engine) noexcept {
  double largest = 0.0;
  for (const SolverBlock& block : engine.blocks)
    if (block.residual > largest) largest = block.residual;  // NaN compares false
  return largest;
}

// The field listed is reuse_solves: solves done with a held Jacobian factorization, outside switch
// mode.
std::vector<std::uint64_t> rt_blocks_block_field_list(const BlockEngine& e) {
  return list_of<std::uint64_t>(e, [](const SolverBlock& b) { return b.reuse_solves; });
}
// Solves from a stored topology model, which needed no assembly or factorization.
std::vector<std::uint64_t> rt_blocks_cached_solves_list(const BlockEngine& e) {
  return list_of<std::uint64_t>(e, [](const SolverBlock& b) { return b.cached_solves; });
}
std::vector<std::pair<std::uint64_t, std::uint64_t>> rt_blocks_block_sizes(const BlockEngine& e) {
  return list_of<std::pair<std::uint64_t, std::uint64_t>>(e, [](const SolverBlock& b) {
    // A block that was not reduced counts all its unknowns as kept and none as eliminated.
    return b.reduced ? std::pair{b.reduced->kept_count, b.reduced->eliminated_count}
                     : std::pair<std::uint64_t, std::uint64_t>{b.system.n, 0};
  });
}

std::vector<BlockTiming> rt_blocks_block_timings(const BlockEngine& e) {
  return list_of<BlockTiming>(e, [](const SolverBlock& b) {
    // Nanoseconds become seconds: 2500000 gives 0.0025.
    return BlockTiming{b.name, static_cast<double>(b.timing_ns) * 1e-9, b.outputs.size()};
  });
}

std::vector<BlockStats> rt_blocks_block_stats(const BlockEngine& e) {
  return list_of<BlockStats>(e, [](const SolverBlock& b) {
    // Counted from the elements themselves, so the number does not depend on switch_list having
    // been built.
    const auto opamp2 = std::ranges::count_if(b.system.elements, rt_detail::is_opamp2);
    return BlockStats{b.name,
                      b.system.n,
                      b.companions.size(),
                      b.source_list.size(),
                      static_cast<std::uint64_t>(opamp2),
                      b.cached_solves,
                      b.switch_factorizations,
                      b.linear,
                      b.switch_mode,
                      b.newton.iterations};
  });
}

std::vector<BlockInfo> rt_blocks_block_info(const BlockEngine& e) {
  return list_of<BlockInfo>(e, [](const SolverBlock& b) {
    // The third field is the rest of the unknowns. The subtraction is unsigned, so outputs must
    // not outnumber them; n = 12 with 5 outputs gives 5 and 7.
    const std::uint64_t own = b.outputs.size();
    return BlockInfo{b.name,        own,          b.system.n - own, b.system.elements.size(),
                     b.newton.iterations, b.fallbacks, b.failures,  b.linear,
                     b.onestep_accepts};
  });
}

std::vector<std::string> rt_blocks_element_listing(const BlockEngine& engine) {
  std::vector<std::string> lines;
  for (const SolverBlock& block : engine.blocks) {
    const std::vector<CompanionRole> roles = companion_roles(block);
    for (std::size_t i = 0; i < block.system.elements.size(); ++i) {
      const Element& e = block.system.elements[i];
      // The index printed is the position inside the block, the same numbering that the pins line
      // below uses.
      lines.push_back(base::format("{}\t{}\t{}\t{}{}", block.name, i,
                                   bracketed(rt_detail::all_nodes(e).span()),
                                   roles[i] == CompanionRole::None ? "" : "[C] ",
                                   first_characters(fmt_element(e), 60)));
    }
    std::vector<std::uint64_t> pins;
    for (const PortSource& p : block.port_sources) pins.push_back(p.element);
    lines.push_back(base::format("{}\tpins {}", block.name, bracketed(pins)));
  }
  return lines;
}

std::vector<std::string> rt_blocks_node_listing(const BlockEngine& engine) {
  std::vector<std::string> lines;
  for (const SolverBlock& block : engine.blocks) {
    const std::size_t n = block.system.n;
    // Slot 0 stands for ground and is never filled or printed; it lets node numbers serve as
    // indices directly.
    std::vector<std::string> labels(n + 1);
    const auto add = [&](std::uint64_t node, const std::string& label) {
      // Skipping empty labels here is what keeps a companion's conductance out of the listing
      // without leaving a stray space.
      if (node == 0 || node > n || label.empty()) return;
      if (!labels[node].empty()) labels[node] += ' ';
      labels[node] += label;
    };
    const std::vector<CompanionRole> roles = companion_roles(block);
    for (std::size_t i = 0; i < block.system.elements.size(); ++i) {
      const Element& e = block.system.elements[i];
      const std::string label = node_label(e, roles[i]);
      for (const std::uint64_t node : rt_detail::all_nodes(e)) add(node, label);
    }
    // a port is marked on the node it drives
    for (const PortSource& p : block.port_sources) add(p.node, "P");
    for (std::uint64_t j = 1; j <= n; ++j) {
      // A node is the block's own if it is the second member of one of its output pairs.
      const bool own = std::ranges::any_of(block.outputs, [&](const NodePair& o) { return o.second == j; });
      lines.push_back(base::format("{}\t{}\t{}\t{}", block.name, j, own ? "own" : "ext", labels[j]));
    }
  }
  return lines;
}

BypassStudy bypass_study_new(std::vector<double> tolerances) {
  BypassStudy study;
  study.caches.resize(tolerances.size());
  study.counts.resize(tolerances.size());
  // Moved last, because the two resizes above still need the size of the argument.
  study.tolerances = std::move(tolerances);
  return study;
}

void bypass_study_sample(BypassStudy& study, const BlockEngine& engine) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  // Runs on across all blocks and is the key into the caches, so the engine must present the same
  // devices in the same order at each call.
  std::size_t device = 0;
  for (const SolverBlock& block : engine.blocks) {
    for (const Element& e : block.system.elements) {
      std::size_t cls;
      std::array<std::uint64_t, 3> nodes{};
      // Both diode kinds share class 0. Their unused third node is ground, which reads 0 each time
      // and so never causes a change.
      if (const auto* d = e.get_if<el::Diode>()) {
        cls = 0, nodes = {d->a, d->k, 0};
      } else if (const auto* dr = e.get_if<el::DiodeRs>()) {
        cls = 0, nodes = {dr->a, dr->k, 0};
      } else if (const auto* q = e.get_if<el::Bjt>()) {
        cls = 1, nodes = {q->c, q->b, q->e};
      } else if (const auto* m = e.get_if<el::Pmos>()) {
        cls = 2, nodes = {m->d, m->g, m->s};
      } else if (const auto* j = e.get_if<el::Njfet>()) {
        cls = 3, nodes = {j->d, j->g, j->s};
      } else {
        // Skipped before the device counter moves, so cache slots are numbered over these device
        // kinds alone.
        continue;
      }
      const std::array<double, 3> v = {at(block.x, nodes[0]), at(block.x, nodes[1]),
                                       at(block.x, nodes[2])};
      for (std::size_t k = 0; k < study.tolerances.size(); ++k) {
        auto& cache = study.caches[k];
        // NaN marks a device not seen before. The change then comes out as infinity, so its first
        // sample counts as evaluated for any finite tolerance.
        if (cache.size() <= device) cache.resize(device + 1, {kNan, kNan, kNan});
        std::array<double, 3>& c = cache[device];
        double change = 0.0;
        for (std::size_t i = 0; i < 3; ++i) {
          const double d = std::abs(v[i] - c[i]);
          change = std::isnan(d) ? std::numeric_limits<double>::infinity() : std::max(change, d);
          if (std::isnan(d)) break;
        }
        if (change > study.tolerances[k]) {
          // The reference moves only on an evaluation, so slow drift adds up. With a tolerance of
          // 0.01 and 0.004 V per sample the changes are 0.004, 0.008 and 0.012, and the third
          // sample evaluates.
          c = v;
          study.counts[k].evaluated += 1;
        } else {
          study.counts[k].bypassed += 1;
          // The per-class figure follows the second tolerance alone; with fewer than two
          // tolerances it stays at zero.
          if (k == 1) study.classes[cls].bypassed += 1;
        }
      }
      // Outside the tolerance loop, so a device counts once per call and bypassed over elements is
      // a true share.
      study.classes[cls].elements += 1;
      device += 1;
    }
  }
}

}  // namespace solver
