// Simplification of one block's share of the circuit before it is built.
#include <algorithm>
#include <optional>

#include "rt_blocks_elements.hpp"
#include "solver/rt_blocks_spec.hpp"

namespace solver {
namespace {

// The two diodes on `node` when they are equal, breakdown-free and in
// series through it: (first, second) element indices and the outer anode
// and cathode.
struct SeriesPair {
  std::size_t first = 0, second = 0;
  std::uint64_t anode = 0, cathode = 0;
};

// Looks at elements only; the caller's check for exactly two terminals on the node rules out a
// capacitor there.
std::optional<SeriesPair> series_diodes(const std::vector<Element>& elements, std::uint64_t node) {
  std::size_t found[2];
  std::size_t count = 0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const rt_detail::NodeList nodes = rt_detail::all_nodes(elements[i]);
    if (std::ranges::find(nodes, node) == nodes.end()) continue;
    if (count == 2) return std::nullopt;
    found[count++] = i;
  }
  if (count != 2) return std::nullopt;
  const el::Diode* d1 = elements[found[0]].get_if<el::Diode>();
  const el::Diode* d2 = elements[found[1]].get_if<el::Diode>();
  // Emission coefficients may differ, since the merge adds them; the saturation currents must
  // match exactly.
  if (!d1 || !d2 || d1->vz || d2->vz || d1->is_ != d2->is_) return std::nullopt;
  // The diodes must point the same way, one cathode meeting one anode. Two anodes or two cathodes
  // on the node give no pair.
  if (d1->k == node && d2->a == node) return SeriesPair{found[0], found[1], d1->a, d2->k};
  if (d1->a == node && d2->k == node) return SeriesPair{found[0], found[1], d2->a, d1->k};
  return std::nullopt;
}

}  // namespace

std::uint64_t simplify_block(std::vector<Element>& elements, std::vector<CapEntry>& capacitors,
                             std::vector<BlockInput>& inputs, std::vector<NodePair>& outputs,
                             std::uint64_t size, bool merge_series_diodes) {
  std::vector<std::uint8_t> protect(size + 1, 0), eliminated(size + 1, 0);
  // An input feeds current into its node, so such a node must survive even with a single terminal
  // on it.
  for (const BlockInput& in : inputs) protect[in.node] = 1;
  std::vector<std::uint64_t> subst(size + 1);
  for (std::uint64_t k = 0; k <= size; ++k) subst[k] = k;
  const auto candidate = [&](std::uint64_t k) { return !eliminated[k] && !protect[k]; };
  const auto touches = [](const Element& e, std::uint64_t k) {
    const rt_detail::NodeList nodes = rt_detail::all_nodes(e);
    return std::ranges::find(nodes, k) != nodes.end();
  };

  std::vector<std::uint64_t> degree(size + 1);
  // Every further pass follows the elimination of at least one node, so the loop ends.
  for (bool changed = true; changed;) {
    changed = false;
    std::ranges::fill(degree, 0);
    for (const Element& e : elements)
      for (const std::uint64_t k : rt_detail::all_nodes(e)) degree[k] += 1;
    for (const CapEntry& c : capacitors) degree[c.a] += 1, degree[c.b] += 1;

    // a node with one terminal on it: what hangs there carries no current
    for (std::uint64_t k = 1; k <= size; ++k) {
      if (!candidate(k) || degree[k] != 1) continue;
      const auto e = std::ranges::find_if(elements, [&](const Element& el) { return touches(el, k); });
      if (e != elements.end()) {
        const el::R* r = e->get_if<el::R>();
        if (!r) continue;
        // Without current there is no drop across the resistor, so the node takes the voltage of
        // its other end.
        subst[k] = r->a == k ? r->b : r->a;
        elements.erase(e);
      } else {
        const auto c = std::ranges::find_if(capacitors, [&](const CapEntry& cap) { return cap.a == k || cap.b == k; });
        // Degrees are not updated within a pass. If a resistor joined two single-terminal nodes,
        // removing it for the first leaves nothing on the second, which stays as it is.
        if (c == capacitors.end()) continue;
        subst[k] = 0;
        capacitors.erase(c);
      }
      eliminated[k] = 1;
      changed = true;
    }

    // two equal diodes in series: one diode with the emission coefficients summed
    if (!merge_series_diodes) continue;
    for (std::uint64_t k = 1; k <= size; ++k) {
      if (!candidate(k) || degree[k] != 2) continue;
      const auto pair = series_diodes(elements, k);
      if (!pair) continue;
      el::Diode& first = elements[pair->first].as<el::Diode>();
      const double n2 = elements[pair->second].as<el::Diode>().n;
      first.a = pair->anode;
      first.k = pair->cathode;
      // At equal current each diode drops V/2, and V/2 over n equals V over 2n, so the merged
      // diode carries the same current.
      first.n += n2;
      // Done last, as erasing shifts elements and may invalidate the reference. The second index
      // is the higher one.
      elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(pair->second));
      // The middle node has no counterpart left, so an output on it is dropped below.
      subst[k] = 0;
      eliminated[k] = 1;
      changed = true;
      break;  // degrees changed: count again
    }
  }

  // survivors keep their order
  std::vector<std::uint64_t> renumber(size + 1, 0);
  // With size 4 and node 2 eliminated, nodes 1, 3 and 4 become 1, 2 and 3.
  std::uint64_t survivors = 0;
  for (std::uint64_t k = 1; k <= size; ++k)
    if (!eliminated[k]) renumber[k] = ++survivors;
  const auto resolve = [&](std::uint64_t k) -> std::optional<std::uint64_t> {
    // Follows chains of removed resistors: if 3 was replaced by 2 and 2 by 1, node 3 resolves to
    // the new number of 1.
    for (int step = 0; step < 64 && k != 0 && eliminated[k]; ++step) k = subst[k];
    if (k == 0 || eliminated[k]) return std::nullopt;
    return renumber[k];
  };
  const auto map_node = [&](std::uint64_t k) { return resolve(k).value_or(0); };
  std::vector<std::uint64_t> map(size + 1, 0);
  for (std::uint64_t k = 0; k <= size; ++k) map[k] = map_node(k);
  for (Element& e : elements) rt_detail::renumber_nodes(e, map);
  for (CapEntry& c : capacitors) c.a = map[c.a], c.b = map[c.b];
  for (BlockInput& in : inputs) in.node = map[in.node];
  std::vector<NodePair> kept;
  // Outputs that resolve to ground or to nothing are dropped. Several global nodes may end up
  // sharing one local node.
  for (const auto& [global, local] : outputs)
    if (const auto to = resolve(local)) kept.emplace_back(global, *to);
  outputs = std::move(kept);
  return survivors;
}

}  // namespace solver
