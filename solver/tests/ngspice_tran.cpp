/*
 * A circuit is simulated over time by ngspice and one node's voltage comes back as exactly the
 * requested number of evenly spaced samples. The general entry point writes the deck, runs it and
 * filters the two-column table; the sine entry point elaborates a circuit, looks up its nets,
 * builds the driving source and hands over to the first. Both temporary files are removed on every
 * return path.
 */
#include "ngspice_tran.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/format.hpp"
#include "solver/elaborate.hpp"
#include "solver/spice_export.hpp"

namespace ngspice {
namespace {

// A temporary file, removed with the object.
struct TempFile {
  std::string path;
  explicit TempFile(const char* stem) {
    char name[] = "/tmp/zel_tran_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = std::string(name) + "_" + stem;
    std::remove(name);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { std::remove(path.c_str()); }
};

}  // namespace

base::Result<std::vector<double>> transient(std::span<const solver::Element> elements,
                                            std::span<const solver::CapEntry> capacitors,
                                            std::size_t node_count, const Transient& run) {
  TempFile deck("deck.cir"), data("out.txt");
  const double stop = static_cast<double>(run.samples) * run.dt;
  solver::SpiceExportOptions options;
  // ngspice picks its own time steps, at most dt here, so linearize must resample the voltage onto
  // the dt grid before wrdata writes it.
  options.analysis = base::format(
      "{}\n.options method={} maxord={} reltol=1e-7 abstol=1e-13 vntol=1e-10 {}\n"
      ".control\nset filetype=ascii\ntran {:.12e} {:.12e} 0 {:.12e}\nlinearize v({})\n"
      "wrdata {} v({})\nquit\n.endc\n",
      run.sources, run.method, run.maxord, run.options, run.dt, stop, run.dt, run.node, data.path, run.node);
  std::ofstream(deck.path) << solver::spice_deck(elements, capacitors, node_count, options);
  const std::string command = "ngspice -b " + deck.path + " > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return base::fail("ngspice failed on " + deck.path);
  std::vector<double> v;
  std::ifstream file(data.path);
  double t = 0.0, value = 0.0;
  // The row at t = 0 is the starting point, not a sample. Half a step as the limit tolerates
  // rounding in the printed times: with dt = 1 and 4 samples, 0 is dropped and 1, 2, 3, 4 stay.
  while (file >> t >> value)
    if (t > 0.5 * run.dt) v.push_back(value);
  // Checked before the resize, which then can only cut surplus rows and never pads with zeros.
  if (v.size() < run.samples) return base::fail("ngspice wrote too few samples");
  v.resize(run.samples);
  return v;
}

base::Result<std::vector<double>> sine_response(const solver::Circuit& circuit,
                                                const solver::ElabParams& params, double amplitude,
                                                double hz, double dt, std::size_t samples,
                                                const std::string& node) {
  const auto elaborated = solver::elaborate(circuit, params, solver::ElabMode::Engine);
  if (!elaborated) return elaborated.failure();
  const auto in = circuit.nodes.find(params.input_net_a);
  const auto out = circuit.nodes.find(node);
  if (in == circuit.nodes.end() || out == circuit.nodes.end()) return base::fail("no such net");
  Transient run;
  // Norton form of a voltage source behind input_ohms: 0.1 V behind 10 kΩ becomes 10 µA. SPICE
  // current flows from the first node through the source to the second, so listing ground first
  // drives a positive half-wave into the input net. input_ohms must not be zero.
  run.sources = base::format("Iina 0 {} SIN(0 {:.15e} {})", in->second,
                             amplitude / params.input_ohms, hz);
  run.dt = dt;
  run.samples = samples;
  run.node = out->second;
  return transient(elaborated->elements, elaborated->capacitors, circuit.node_count, run);
}

}  // namespace ngspice
