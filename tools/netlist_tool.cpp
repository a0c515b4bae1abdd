// Reads a netlist file and prints its components, its nets and the node
// numbers the solver gives them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "solver/circuit.hpp"

namespace {

// A net without a name is shown as "".
const char* shown(const std::string& name) { return name.empty() ? "\"\"" : name.c_str(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s NETLIST\n", argv[0]);
    return 2;
  }
  auto loaded = solver::circuit_from_file(argv[1]);
  if (!loaded) {
    std::fprintf(stderr, "%s: %s\n", argv[1], loaded.error().c_str());
    return 1;
  }
  const solver::Circuit& circuit = *loaded;

  std::printf("components (%zu):\n", circuit.components.size());
  for (const auto& c : circuit.components)
    std::printf("  %-8s %-12s %s\n", c.ref.c_str(), c.value.c_str(), c.part.c_str());

  std::vector<std::string> names;
  for (const auto& [name, pins] : circuit.nets) names.push_back(name);
  std::sort(names.begin(), names.end());
  std::printf("nets (%zu):\n", names.size());
  for (const auto& name : names) {
    std::string pins;
    for (const auto& p : circuit.nets.at(name)) pins += " " + p;
    std::printf("  %-12s%s\n", shown(name), pins.c_str());
  }

  // In number order; a number left without a name (a renamed node) is not listed.
  std::vector<std::pair<std::size_t, std::string>> nodes;
  for (const auto& [name, number] : circuit.nodes) nodes.emplace_back(number, name);
  std::sort(nodes.begin(), nodes.end());
  std::printf("nodes (%zu, %zu unknowns):\n", circuit.node_count, circuit.unknowns());
  for (const auto& [number, name] : nodes) std::printf("  %-12s %zu\n", shown(name), number);
  return 0;
}
