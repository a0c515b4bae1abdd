#include "ngspice_harness.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "base/format.hpp"

namespace ngspice {

bool available() { return std::system("command -v ngspice >/dev/null 2>&1") == 0; }

base::Result<std::vector<double>> operating_point(std::span<const solver::Element> elements,
                                                  std::span<const solver::CapEntry> capacitors,
                                                  std::size_t node_count,
                                                  solver::SpiceExportOptions options) {
  const std::size_t n = node_count - 1;
  // Tight tolerances, and ngspice's own junction gmin (1e-12 S by default,
  // which the solver does not have) practically off.
  options.analysis =
      ".options reltol=1e-12 vntol=1e-14 abstol=1e-18 gmin=1e-18 itl1=1000\n"
      ".control\nset numdgt=15\nop\n";
  for (std::size_t k = 1; k <= n; ++k) options.analysis += base::format("print v({})\n", k);
  options.analysis += ".endc";
  const std::string deck = solver::spice_deck(elements, capacitors, node_count, options);

  char path[] = "/tmp/zel_spice_XXXXXX.cir";
  const int fd = mkstemps(path, 4);
  if (fd < 0) return base::fail("ngspice: no temporary file");
  close(fd);
  std::ofstream(path) << deck;
  const std::string command = base::format("ngspice -b {} 2>&1", path);
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  if (pipe != nullptr) {
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, got);
    pclose(pipe);
  }
  std::remove(path);

  // lines "v(k) = value"
  std::vector<double> v(n, 0.0);
  std::vector<bool> seen(n, false);
  std::size_t pos = 0;
  while ((pos = output.find("v(", pos)) != std::string::npos) {
    std::size_t k = 0;
    const char* p = output.data() + pos + 2;
    const char* end = output.data() + output.size();
    auto r = std::from_chars(p, end, k);
    pos += 2;
    if (r.ec != std::errc() || r.ptr + 4 > end || std::string_view(r.ptr, 4) != ") = ") continue;
    if (k < 1 || k > n) continue;
    double value = 0.0;
    if (std::from_chars(r.ptr + 4, end, value).ec != std::errc()) continue;
    v[k - 1] = value;
    seen[k - 1] = true;
  }
  for (std::size_t k = 0; k < n; ++k)
    if (!seen[k]) return base::fail(base::format("ngspice: no v({})\n{}\n{}", k + 1, deck, output));
  return v;
}

}  // namespace ngspice
