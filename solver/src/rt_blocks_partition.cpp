// Partition of an elaborated circuit into engine blocks.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "rt_blocks_elements.hpp"
#include "solver/elaborate.hpp"
#include "solver/rt_blocks_spec.hpp"

namespace solver {
namespace {

// Splits an elaborated circuit into one set of elements, capacitors, inputs and outputs per block
// spec, each with its own local node numbers. partition_blocks first fills the owner and rail
// tables of Run, because block_for_nodes reads both to pick a block for each element and
// capacitor, while add_ports notes the foreign nodes that block will need. The assembly loop then
// numbers a block's own nets, its ports and any extra load drivers in that order, and may shrink
// the result with simplify_block. block_input_nodes turns the input net names into the node list
// that partition_blocks takes, in matching order.
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

std::optional<std::uint64_t> lookup(const Circuit& circuit, const std::string& name) {
  const auto it = circuit.nodes.find(name);
  if (it == circuit.nodes.end()) return std::nullopt;
  return static_cast<std::uint64_t>(it->second);
}

// Working data of one partition run, indexed by global node number.
struct Run {
  const Circuit& circuit;
  std::span<const BlockSpec> specs;
  std::vector<std::uint64_t> owner;  // block index or kNone
  std::vector<bool> rail;
  std::vector<std::vector<std::uint64_t>> ports;  // per block, first-seen order

  // Name of a node for messages: the first in byte order of the names that
  // share its number, empty when it has none.
  std::string node_name(std::uint64_t node) const {
    // The scan covers the whole map and keeps the smallest name, so the result does not depend on
    // the map's iteration order.
    const std::string* best = nullptr;
    for (const auto& [name, number] : circuit.nodes)
      if (static_cast<std::uint64_t>(number) == node && (!best || name < *best)) best = &name;
    return best ? *best : std::string();
  }

  std::string joined_names(std::span<const std::uint64_t> nodes) const {
    std::string out;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (i) out += ',';
      out += node_name(nodes[i]);
    }
    return out;
  }

  // Ground and rails neither pull an element into a block nor count as nodes without a block, even
  // when a block lists the rail among its nets.
  bool ignored(std::uint64_t node) const { return node == 0 || rail[node]; }

  // The block of one element or capacitor, or none; an error when its
  // current nodes are split between blocks and no block.
  template <class Describe>
  base::Result<std::optional<std::uint64_t>> block_for_nodes(std::span<const std::uint64_t> current,
                                                             std::span<const std::uint64_t> all,
                                                             Describe&& describe) const {
    // The highest block index among the current nodes wins. With owners 0 and 2 the element goes
    // to block 2, and its node in block 0 becomes a port there.
    std::optional<std::uint64_t> block;
    std::vector<std::uint64_t> unowned;
    for (const std::uint64_t n : current) {
      if (ignored(n)) continue;
      if (owner[n] == kNone) {
        unowned.push_back(n);
      } else if (!block || owner[n] > *block) {
        block = owner[n];
      }
    }
    if (block) {
      // Once a block is chosen, each current node that is neither ground nor rail must have an
      // owner. Owners 1 and none give the error, naming the unowned nodes.
      if (unowned.empty()) return block;
      return base::fail(base::format("{}: uzly {} nemajú blok (blok {})", describe(),
                                     joined_names(unowned), specs[*block].name));
    }
    // Reached when no current node has an owner. A terminal outside the current nodes may still be
    // owned, and then unowned current nodes are an error. An element lying only between rails and
    // ground has no unowned nodes and simply gets no block.
    const bool any_owned = std::any_of(all.begin(), all.end(), [&](std::uint64_t n) {
      return !ignored(n) && owner[n] != kNone;
    });
    if (any_owned && !unowned.empty())
      return base::fail(
          base::format("{}: uzly {} nemajú blok", describe(), joined_names(unowned)));
    return std::optional<std::uint64_t>();
  }

  void add_ports(std::uint64_t block, std::span<const std::uint64_t> all) {
    auto& list = ports[block];
    for (const std::uint64_t n : all) {
      // Rails are not skipped here, unlike in ignored(): a rail the block does not own still needs
      // a local number, so it becomes a port.
      if (n == 0 || owner[n] == block) continue;
      // Each foreign node is listed once, since every entry later gets its own local node and
      // holding source.
      if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
    }
  }
};



}  // namespace

base::Result<std::vector<std::uint64_t>> block_input_nodes(const Circuit& circuit,
                                                           const ElabParams& params) {
  // The order is fixed: net a, net b, then the extra nets. partition_blocks relies on it when it
  // pairs position i + 2 with extra net i.
  std::vector<std::uint64_t> nodes;
  auto add = [&](const std::string& name) {
    const auto node = lookup(circuit, name);
    if (!node) return false;
    nodes.push_back(*node);
    return true;
  };
  if (!add(params.input_net_a) || !add(params.input_net_b))
    return base::fail("model: uzol bloku");
  for (const std::string& name : params.extra_input_nets)
    if (!add(name)) return base::fail("model: uzol bloku");
  return nodes;
}

base::Result<BlockPartition> partition_blocks(const Circuit& circuit, const ElabParams& params,
                                              std::span<const BlockSpec> specs,
                                              std::span<const std::uint64_t> input_nodes,
                                              std::span<const double> x_dc) {
  auto elaborated = elaborate(circuit, params, ElabMode::Engine);
  if (!elaborated) return elaborated.failure();
  ElabOutput& out = *elaborated;
  // Must precede the distribution below, which reads the nodes of these elements and copies them
  // into the blocks.
  rt_detail::freeze_transistors(out.elements, x_dc);

  const std::size_t node_count = circuit.node_count;
  const std::size_t block_count = specs.size();
  Run run{circuit, specs, std::vector<std::uint64_t>(node_count, kNone),
          std::vector<bool>(node_count, false), std::vector<std::vector<std::uint64_t>>(block_count)};

  // ownership
  for (std::size_t k = 0; k < block_count; ++k) {
    for (const std::string& net : specs[k].nets) {
      const auto node = lookup(circuit, net);
      // A net name the circuit does not have is skipped, here and again when local numbers are
      // given out.
      if (!node) continue;
      // Owners are unique per node, not per name, so two names of one node also fail, even within
      // a single block. This is why each net found below gets exactly one local number.
      if (run.owner[*node] != kNone)
        return base::fail(base::format("net {} je v bloku {} aj {}", net,
                                       specs[run.owner[*node]].name, specs[k].name));
      run.owner[*node] = k;
    }
  }

  // rails count as ground for the choice of block
  for (const auto& rail : params.rails)
    if (const auto node = lookup(circuit, rail.net)) run.rail[*node] = true;

  // elements and capacitors to blocks
  std::vector<std::vector<std::size_t>> block_elements(block_count);
  for (std::size_t i = 0; i < out.elements.size(); ++i) {
    const Element& e = out.elements[i];
    const rt_detail::NodeList current = rt_detail::current_nodes(e);
    const rt_detail::NodeList all = rt_detail::all_nodes(e);
    auto block = run.block_for_nodes(current.span(), all.span(), [&] { return fmt_element(e); });
    if (!block) return block.failure();
    // Two levels: a failed result was returned above, while a successful but empty one means the
    // element belongs to no block and is left out.
    if (!*block) continue;
    run.add_ports(**block, all.span());
    block_elements[**block].push_back(i);
  }
  std::vector<std::vector<std::size_t>> block_caps(block_count);
  for (std::size_t i = 0; i < out.capacitors.size(); ++i) {
    const CapEntry& c = out.capacitors[i];
    const std::uint64_t nodes[2] = {c.a, c.b};
    auto block = run.block_for_nodes(nodes, nodes, [&] { return base::format("C {}-{}", c.a, c.b); });
    if (!block) return block.failure();
    if (!*block) continue;
    run.add_ports(**block, nodes);
    block_caps[**block].push_back(i);
  }

  // assembly, block by block
  BlockPartition result;
  std::vector<std::uint64_t> local_of(node_count, kNone);
  for (std::size_t k = 0; k < block_count; ++k) {
    const BlockSpec& spec = specs[k];
    // Local numbers hold for one block only. Ground stays 0 in each of them, so renumbering leaves
    // grounded terminals grounded.
    std::fill(local_of.begin(), local_of.end(), kNone);
    if (node_count > 0) local_of[0] = 0;
    std::uint64_t size = 0;
    std::vector<Element> elements;
    std::vector<CapEntry> caps;
    std::vector<BlockInput> inputs;
    std::vector<NodePair> outputs;

    for (const std::string& net : spec.nets) {
      const auto node = lookup(circuit, net);
      if (!node) continue;
      // Numbers start at 1 and own nets come first. Three nets and two ports give 1 to 3 for the
      // nets and 4 and 5 for the ports.
      local_of[*node] = ++size;
      outputs.emplace_back(*node, size);
    }

    // engine inputs owned by this block
    auto add_engine_input = [&](std::size_t i, double g) {
      if (i >= input_nodes.size()) return;
      const std::uint64_t node = input_nodes[i];
      // Only the owner of the input node takes the source; other blocks that touch the node see it
      // through a port.
      if (run.owner[node] != k) return;
      inputs.push_back({local_of[node], g, InputSource::ext(i)});
    };
    add_engine_input(0, 1.0 / params.input_ohms);
    add_engine_input(1, 1.0 / params.input_ohms);
    for (std::size_t i = 0; i < params.extra_input_nets.size(); ++i) {
      const double ohms =
          i < params.extra_input_ohms.size() ? params.extra_input_ohms[i] : kDefaultInputOhms;
      // Extra inputs follow the two main ones, so extra net 0 is engine input 2. A resistance of
      // 1000 ohms becomes a conductance of 0.001.
      add_engine_input(i + 2, 1.0 / ohms);
    }

    // a port: a stiff Norton source holding a foreign node at its owner's value
    auto add_port = [&](std::uint64_t global) {
      local_of[global] = ++size;
      // The resistor to ground and the source share one conductance, so the node settles at the
      // source's value unless the block's own current is large against that conductance.
      elements.push_back(rt_detail::make_resistor(size, 0, kPortConductance));
      inputs.push_back({size, kPortConductance, InputSource::node(global)});
    };
    for (const std::uint64_t global : run.ports[k]) add_port(global);

    for (const std::size_t i : block_elements[k]) {
      Element e = out.elements[i];
      // Every node of the element has a local number by now: it is ground, an own net, or was
      // listed by add_ports.
      rt_detail::renumber_nodes(e, local_of);
      elements.push_back(e);
    }

    for (const LoadSpec& load : spec.loads) {
      const auto node = lookup(circuit, load.net);
      if (!node) continue;
      // The loaded net must already be local, as an own net or a port. A net absent from the
      // circuit was skipped above, whereas an absent driver is an error.
      if (local_of[*node] == kNone)
        return base::fail(base::format("záťaž {} nie je v bloku {}", load.net, spec.name));
      std::uint64_t far = 0;
      if (!load.driver.empty()) {
        const auto driver = lookup(circuit, load.driver);
        if (!driver)
          return base::fail(base::format("záťaž {}: cieľ {} neexistuje", load.net, load.driver));
        // A driver not yet known here gets a port on demand, before its number is read. A second
        // load with the same driver finds that number and adds no other port.
        if (local_of[*driver] == kNone) add_port(*driver);
        far = local_of[*driver];
      }
      elements.push_back(rt_detail::make_resistor(local_of[*node], far, 1.0 / load.ohms));
    }

    for (const std::size_t i : block_caps[k]) {
      CapEntry c = out.capacitors[i];
      c.a = local_of[c.a];
      c.b = local_of[c.b];
      caps.push_back(c);
    }

    // Node numbers change in all four lists at once, and size becomes the count of remaining
    // nodes, so this has to run before the lists are moved into the result.
    if (params.simplify_blocks)
      size = simplify_block(elements, caps, inputs, outputs, size, params.merge_series_diodes);

    // One entry is pushed per spec, even for an empty block, so index k means the same block in
    // each result vector.
    result.elements.push_back(std::move(elements));
    result.capacitors.push_back(std::move(caps));
    result.inputs.push_back(std::move(inputs));
    result.sizes.push_back(size);
    result.outputs.push_back(std::move(outputs));
  }
  return result;
}

}  // namespace solver
