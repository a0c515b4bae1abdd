/*
 * Two DC questions are put to ngspice through the same path: the exported deck gets a control
 * block that prints one value per node, ngspice runs on it, and the values are picked out of its
 * console output by name. One asks for the node voltages that the circuit settles at, the other
 * for the currents at voltages that the caller fixes. Success is judged by whether each requested
 * value was printed, and a failure message carries both the deck and the output.
 */
#include "ngspice_op.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "base/format.hpp"

namespace ngspice {
namespace {

// Tight tolerances, and ngspice's own junction gmin (1e-12 S by default,
// which the solver does not have) practically off.
constexpr std::string_view kOptions =
    ".options reltol=1e-12 vntol=1e-14 abstol=1e-18 gmin=1e-18 itl1=1000\n";

// Runs ngspice in batch mode on a deck; its whole output.
std::string run(const std::string& deck) {
  char path[] = "/tmp/zel_spice_XXXXXX.cir";
  // The 4 is the length of ".cir", which mkstemps leaves alone while it fills in the X's before
  // it.
  const int fd = mkstemps(path, 4);
  // An empty output holds no printed values, so read_printed turns this into a failure whenever at
  // least one is expected.
  if (fd < 0) return {};
  close(fd);
  std::ofstream(path) << deck;
  const std::string command = base::format("ngspice -b {} 2>&1", path);
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, got);
    pclose(pipe);
  }
  std::remove(path);
  return output;
}

// The values of printed lines "{prefix}{k}{suffix} = value" for k = 1..n.
base::Result<std::vector<double>> read_printed(const std::string& output, std::string_view prefix,
                                               std::string_view suffix, std::size_t n,
                                               const std::string& deck) {
  std::vector<double> v(n, 0.0);
  // A printed 0 and a value that never appeared would look alike in v, so arrivals are tracked
  // separately.
  std::vector<bool> seen(n, false);
  const char* const end = output.data() + output.size();
  for (std::size_t pos = 0; (pos = output.find(prefix, pos)) != std::string::npos;) {
    // Moving past the prefix first means that every continue below resumes the search further on
    // and the loop ends.
    pos += prefix.size();
    std::size_t k = 0;
    const auto r = std::from_chars(output.data() + pos, end, k);
    // The prefix can also turn up in other text, so a match counts only with an index in 1..n;
    // this also keeps k - 1 inside v. In "v(12) = 3.4" all digits are consumed, so node 12 is not
    // taken for node 1.
    if (r.ec != std::errc() || k < 1 || k > n) continue;
    const std::string_view rest(r.ptr, static_cast<std::size_t>(end - r.ptr));
    if (rest.substr(0, suffix.size()) != suffix || rest.substr(suffix.size(), 3) != " = ") continue;
    if (std::from_chars(r.ptr + suffix.size() + 3, end, v[k - 1]).ec != std::errc()) continue;
    seen[k - 1] = true;
  }
  for (std::size_t k = 0; k < n; ++k)
    if (!seen[k])
      return base::fail(base::format("ngspice: no {}{}{}\n{}\n{}", prefix, k + 1, suffix, deck, output));
  return v;
}

}  // namespace

bool available() { return std::system("command -v ngspice >/dev/null 2>&1") == 0; }

base::Result<std::vector<double>> operating_point(std::span<const solver::Element> elements,
                                                  std::span<const solver::CapEntry> capacitors,
                                                  std::size_t node_count,
                                                  solver::SpiceExportOptions options) {
  // node_count includes ground, node 0, whose voltage is not printed; it must be at least 1 or the
  // unsigned subtraction wraps.
  const std::size_t n = node_count - 1;
  options.analysis = std::string(kOptions) + ".control\nset numdgt=15\nop\n";
  for (std::size_t k = 1; k <= n; ++k) options.analysis += base::format("print v({})\n", k);
  options.analysis += ".endc";
  const std::string deck = solver::spice_deck(elements, capacitors, node_count, options);
  return read_printed(run(deck), "v(", ")", n, deck);
}

base::Result<std::vector<double>> forced_residual(std::span<const solver::Element> elements,
                                                  std::span<const double> x,
                                                  solver::SpiceExportOptions options) {
  const std::size_t n = x.size();
  options.gmin = false;
  options.analysis = std::string(kOptions);
  for (std::size_t k = 1; k <= n; ++k)
    options.analysis += base::format("VF{} {} 0 DC {:e}\n", k, k, x[k - 1]);
  options.analysis += ".control\nset numdgt=15\nop\n";
  // The sources were written as VF1, VF2, ..., but ngspice lowers the case of names, so both this
  // line and the search prefix use "vf".
  for (std::size_t k = 1; k <= n; ++k) options.analysis += base::format("print vf{}#branch\n", k);
  options.analysis += ".endc";
  const std::string deck = solver::spice_deck(elements, {}, n + 1, options);
  // A branch current runs from + to − inside the source. With a 1 kΩ resistor from a node held at
  // 2 V to ground, it is −2 mA while the resistor takes +2 mA, hence the sign change below.
  auto into_sources = read_printed(run(deck), "vf", "#branch", n, deck);
  if (!into_sources) return into_sources;
  // the current into a forcing source's + terminal is what the elements do not take
  for (double& i : *into_sources) i = -i;
  return into_sources;
}

}  // namespace ngspice
