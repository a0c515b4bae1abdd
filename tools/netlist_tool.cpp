// Reads a netlist file and prints its components and nets.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "solver/netlist.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s NETLIST\n", argv[0]);
    return 2;
  }
  auto netlist = solver::read_netlist_file(argv[1]);
  if (!netlist) {
    std::fprintf(stderr, "%s: %s\n", argv[1], netlist.error().c_str());
    return 1;
  }
  std::printf("components (%zu):\n", netlist->components.size());
  for (const auto& c : netlist->components)
    std::printf("  %-8s %-12s %s\n", c.ref.c_str(), c.value.c_str(), c.part.c_str());

  std::vector<std::string> names;
  for (const auto& [name, pins] : netlist->nets) names.push_back(name);
  std::sort(names.begin(), names.end());
  std::printf("nets (%zu):\n", names.size());
  for (const auto& name : names) {
    std::string pins;
    for (const auto& p : netlist->nets.at(name)) pins += " " + p;
    std::printf("  %-12s%s\n", name.empty() ? "\"\"" : name.c_str(), pins.c_str());
  }
  return 0;
}
