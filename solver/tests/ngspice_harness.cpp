/*
 * Each sweep becomes a complete text deck, which ngspice runs through the shell, and the result is
 * parsed back from the table that ngspice writes. Deck, table and log sit in one temporary
 * directory that lasts for a single call, so calls share no files. Errors come back as a failed
 * result, which carries the log's text where ngspice itself failed or left no data.
 */
#include "ngspice_harness.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/format.hpp"

namespace ngspice {
namespace {

// ngspice's Boltzmann constant and electron charge: T for kT/q = 0.02585 V.
constexpr double BOLTZMANN = 1.38064852e-23;
constexpr double CHARGE = 1.6021766208e-19;
constexpr double CELSIUS_ZERO = 273.15;

std::string deck_text(const std::string& circuit, const std::string& dc,
                      const std::vector<std::string>& vectors, const std::string& out) {
  // T = 0.02585·q/k is about 299.977 K, so the deck runs at about 26.827 °C. tnom gets the same
  // value, so that model parameters are not rescaled from another nominal temperature.
  const double celsius = 0.02585 * CHARGE / BOLTZMANN - CELSIUS_ZERO;
  // SPICE takes the first line of a deck as its title, so without this line the options would be
  // lost.
  std::string deck = "single device sweep\n";
  deck += base::format(".options temp={} tnom={} reltol=1e-10 abstol=1e-18 vntol=1e-13 gmin=1e-20\n",
                       celsius, celsius);
  deck += circuit;
  // The single scale column keeps wrdata from repeating the sweep value before each vector, which
  // the row parser in dc_sweep relies on.
  deck += "\n.control\nset numdgt=17\nset wr_singlescale\ndc " + dc + "\nwrdata " + out;
  for (const auto& v : vectors) deck += " " + v;
  deck += "\nquit\n.endc\n.end\n";
  return deck;
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zel-ngspice-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

base::Result<Sweep> dc_sweep(const std::string& circuit, const std::string& dc,
                             const std::vector<std::string>& vectors) {
  if (std::system("command -v ngspice >/dev/null 2>&1") != 0) {
    return base::fail("ngspice is not installed: run scripts/setup.sh (Debian package ngspice)");
  }
  TempDir dir;
  if (dir.path().empty()) return base::fail("ngspice: no temporary directory");
  const auto deck = dir.path() / "deck.cir";
  const auto out = dir.path() / "out.txt";
  const auto log = dir.path() / "log.txt";
  // The unnamed stream closes at the end of this statement, so the deck is complete on disk before
  // ngspice opens it.
  std::ofstream(deck) << deck_text(circuit, dc, vectors, out.string());
  const std::string cmd = "ngspice -b '" + deck.string() + "' >'" + log.string() + "' 2>&1";
  if (std::system(cmd.c_str()) != 0) return base::fail("ngspice failed:\n" + read_all(log));
  // wrdata with one scale: the sweep value, then one column per vector
  std::ifstream in(out);
  Sweep sweep;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    double scale = 0.0;
    if (!(s >> scale)) continue;
    std::vector<double> row(vectors.size());
    // The scale is read but not kept: with two vectors, "0.1 0.1 -3e-12" becomes the row {0.1,
    // -3e-12}.
    for (double& v : row) {
      if (!(s >> v)) return base::fail("ngspice: short row: " + line);
    }
    sweep.rows.push_back(std::move(row));
  }
  if (sweep.rows.empty()) return base::fail("ngspice wrote no data:\n" + read_all(log));
  return sweep;
}

}  // namespace ngspice
