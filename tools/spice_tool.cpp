// Elaborates a netlist and writes the equivalent ngspice deck to standard
// output; with --op also solves the DC operating point and lists it.
//
//   zel-spice NETLIST [--rail NET=VOLTS]... [--pot REF=POSITION]...
//             [--input-a NET] [--input-b NET] [--gain G] [--two-stage]
//             [--dc-mode] [--op]
//
// The defaults leave everything empty (no rails, no inputs); --dc-mode
// elaborates the DC view (inputs as sources, no capacitors) instead of the
// engines' view, which the operating point uses.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.hpp"
#include "solver/circuit.hpp"
#include "solver/dc.hpp"
#include "solver/elab_params.hpp"
#include "solver/elaborate.hpp"
#include "solver/spice_export.hpp"

namespace {

int usage(const char* argv0) {
  std::fprintf(stderr,
               "usage: %s NETLIST [--rail NET=VOLTS]... [--pot REF=POSITION]... [--input-a NET]\n"
               "          [--input-b NET] [--gain G] [--two-stage] [--dc-mode] [--op]\n",
               argv0);
  return 2;
}

bool split_assignment(std::string_view arg, std::string& name, double& value) {
  const auto eq = arg.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  name = std::string(arg.substr(0, eq));
  char* end = nullptr;
  const std::string number(arg.substr(eq + 1));
  value = std::strtod(number.c_str(), &end);
  return !number.empty() && end != nullptr && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage(argv[0]);
  solver::ElabParams params;
  bool dc_mode = false, solve = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    std::string name;
    double value = 0.0;
    if (arg == "--rail" && has_value && split_assignment(argv[i + 1], name, value)) {
      params.rails.push_back({name, value});
      ++i;
    } else if (arg == "--pot" && has_value && split_assignment(argv[i + 1], name, value)) {
      params.pots[name] = value;
      ++i;
    } else if (arg == "--input-a" && has_value) {
      params.input_net_a = argv[++i];
    } else if (arg == "--input-b" && has_value) {
      params.input_net_b = argv[++i];
    } else if (arg == "--gain" && has_value) {
      params.opamp_gain = std::strtod(argv[++i], nullptr);
    } else if (arg == "--two-stage") {
      params.two_stage_opamps = true;
    } else if (arg == "--dc-mode") {
      dc_mode = true;
    } else if (arg == "--op") {
      solve = true;
    } else {
      return usage(argv[0]);
    }
  }

  auto circuit = solver::circuit_from_file(argv[1]);
  if (!circuit) {
    std::fprintf(stderr, "%s: %s\n", argv[1], circuit.error().c_str());
    return 1;
  }
  auto out = solver::elaborate(*circuit, params, dc_mode ? solver::ElabMode::Dc : solver::ElabMode::Engine);
  if (!out) {
    std::fprintf(stderr, "%s: %s\n", argv[1], out.error().c_str());
    return 1;
  }
  solver::SpiceExportOptions options;
  options.title = base::format("{} (exported)", argv[1]);
  std::string deck = solver::spice_deck(out->elements, out->capacitors, circuit->node_count, options);

  if (solve) {
    // Node names and our own operating point as comments, before ".end".
    std::vector<std::string> names(circuit->node_count);
    for (const auto& [name, k] : circuit->nodes) names[k] = name;
    std::string listing;
    if (dc_mode) {
      auto dc = solver::dc_node_voltages(*circuit, params, std::nullopt);
      if (!dc) {
        std::fprintf(stderr, "%s: %s\n", argv[1], dc.error().c_str());
        return 1;
      }
      for (std::size_t k = 1; k < names.size(); ++k)
        listing += base::format("* v({}) = {:.12e}  {}\n", k, dc->x[k - 1], names[k]);
    } else {
      auto sim = solver::dc_operating_point(*circuit, params, 1.0);
      if (!sim) {
        std::fprintf(stderr, "%s: %s\n", argv[1], sim.error().c_str());
        return 1;
      }
      for (std::size_t k = 1; k < names.size(); ++k)
        listing += base::format("* v({}) = {:.12e}  {}\n", k, sim->x[k - 1], names[k]);
    }
    deck.insert(deck.size() - std::string_view(".end\n").size(), listing);
  }
  std::fwrite(deck.data(), 1, deck.size(), stdout);
  return 0;
}
