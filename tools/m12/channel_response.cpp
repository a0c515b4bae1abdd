// Measures the channel circuit on our own solver: the three sections on the
// block engine, the corrector linearised and turned into its modal model.
//
//   zel-m12-response curves [FS]...   band curves at full boost and full cut
//                                     (default rates 96000 and 48000), lines
//                                     "fs band fader f dB"
//   zel-m12-response figures          the table of measured figures (Markdown)
//
// tools/m12/plot_bands.py plots the curves.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.hpp"
#include "m12_model.hpp"

namespace {

using namespace solver;
using m12_test::ChannelChain;
using m12_test::cplx;
using m12_test::gain_db;
using m12_test::kInternalRates;
using m12_test::Setting;

// Goes through stdout's buffer; std::exit in die flushes it, so rows printed before a failure
// still appear.
void out(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
}

// Ends the program with status 1, which keeps a failed fit or build apart from the status 2 that
// main returns for bad usage.
[[noreturn]] void die(const std::string& what) {
  std::fputs((what + "\n").c_str(), stderr);
  std::exit(1);
}

// Stops the program when the fit fails, so callers can use the modal model unchecked. The rate
// goes into the message because the loops run through many rates.
m12_test::CorrectorFit fit_or_die(double fs, const Setting& s) {
  auto fit = m12_test::fit_corrector(fs, s);
  if (!fit) die(base::format("fit at {}: {}", fs, fit.error()));
  return std::move(*fit);
}

// Moves one fader only; the other bands and the switch stay at Setting's defaults. band must be
// below kBandCount.
Setting one_band(std::size_t band, double x) {
  Setting s;
  s.faders[band] = x;
  return s;
}

double corrector_db(const ModalModel& m, double f, double fs) { return gain_db(m12_test::modal_response(m, f, fs)); }

// Log-spaced frequencies from lo to hi, `count` of them.
std::vector<double> log_freqs(double lo, double hi, int count) {
  std::vector<double> f;
  // Both ends are included, which is why the divisor is count - 1: with 400 points, i = 0 gives lo
  // and i = 399 gives hi. count must be at least 2, as 1 would make the exponent 0/0.
  for (int i = 0; i < count; ++i) f.push_back(lo * std::pow(hi / lo, i / double(count - 1)));
  return f;
}

int curves(const std::vector<double>& rates) {
  for (const double fs : rates) {
    // Keeps the sweep below half the sample rate: 48000 allows 23520 and so stops at 20000, while
    // 32000 stops at 15680.
    const double top = std::min(20000.0, 0.49 * fs);
    for (std::size_t k = 0; k < kBandCount; ++k) {
      for (const double x : {1.0, 0.0}) {
        // One fit serves all 480 frequencies of a curve, since only the evaluation of the modal
        // model depends on f.
        const auto fit = fit_or_die(fs, one_band(k, x));
        for (const double f : log_freqs(20.0, top, 480))
          out(base::format("{} {} {} {:.6e} {:.6e}", fs, k, x, f, corrector_db(fit.modal, f, fs)));
      }
    }
  }
  return 0;
}

// The frequency of the largest |gain| within +/- 10 % of the centre.
double extremum(const ModalModel& m, double centre, double fs, bool boost) {
  // The grid spans a ratio of 1.21 in 4000 steps, so neighbouring points are about 0.005 % apart.
  // An extremum outside the span is reported as the end of the grid.
  double best_f = centre, best = -1e9;
  for (const double f : log_freqs(centre / 1.1, centre * 1.1, 4001)) {
    // A cut is searched with its sign flipped, so the deepest dip becomes the largest value and
    // one comparison serves both cases.
    const double g = boost ? corrector_db(m, f, fs) : -corrector_db(m, f, fs);
    if (g > best) {
      best = g;
      best_f = f;
    }
  }
  return best_f;
}

// Steps the caller's chain itself, so its state carries over into the next call on the same chain.
cplx chain_gain(ChannelChain& c, double f, double fs, std::size_t settle, std::size_t window) {
  return m12_test::sine_gain([&](double u) { return c.step(u); }, f, fs, settle, window);
}

ChannelChain chain_or_die(double fs, const Setting& s) {
  auto c = ChannelChain::build(fs, s);
  if (!c) die(c.error());
  return std::move(*c);
}

std::string range(double lo, double hi, std::string_view digits = "{:.3}") {
  // digits is a whole replacement field, braces included, and is used for both numbers. The
  // pattern exists only at run time, hence vformat instead of format.
  const std::string pattern = std::string(digits) + " … " + std::string(digits);
  return base::vformat(pattern, {lo, hi});
}

// Each block measures, then prints its row, so a failed fit or build leaves the rows before it on
// stdout. The fader table is filled midway and printed last.
int figures() {
  // DC points
  double dc[3] = {0, 0, 0};
  for (const double fs : kInternalRates) {
    const ChannelChain c = chain_or_die(fs, {});
    // The three maxima are kept separately and may come from different rates. The chain is never
    // stepped here; the values are those it holds after build.
    dc[0] = std::max(dc[0], std::abs(c.en_dc));
    dc[1] = std::max(dc[1], std::abs(c.sw_dc));
    dc[2] = std::max(dc[2], std::abs(c.out_offset));
  }
  out("| check | measured | target |");
  out("|---|---|---|");
  out(base::format("| DC at every rate: rx_out / eq_out / out_p − out_m, largest | {:.3} / {:.3} / {:.3} mV | near 0 V |",
                   dc[0] * 1e3, dc[1] * 1e3, dc[2] * 1e3));

  // the chain stepped at 96 kHz
  constexpr double fs96 = 96000.0;
  for (const bool full : {false, true}) {
    Setting s;
    s.full_bjts = full;
    ChannelChain c = chain_or_die(fs96, s);
    // At 96 kHz, 1920 samples are 20 periods of 1 kHz and 960 are 10, so the window holds whole
    // periods.
    const cplx g = chain_gain(c, 1000.0, fs96, 1920, 960);
    out(base::format("| defaults, 1 kHz, chain stepped at 96 kHz{} | {:+.3} dB, phase {:+.3}° | 0 ± 0.1 dB, non-inverting |",
                     full ? " (full transistor model)" : "", gain_db(g), std::arg(g) * 180 / std::numbers::pi));
  }
  for (const std::uint8_t sw : {std::uint8_t{1}, std::uint8_t{0}}) {
    Setting s;
    s.eq_switch = sw;
    ChannelChain c = chain_or_die(fs96, s);
    std::string cells;
    // One chain takes the three tones in turn, each starting from the state the last one left. The
    // window of 4800 samples is 50 ms: exactly one period of 20 Hz, 50 of 1 kHz and 1000 of 20
    // kHz.
    for (const double f : {20.0, 1000.0, 20000.0})
      cells += base::format("{}{:+.3}", cells.empty() ? "" : " / ", gain_db(chain_gain(c, f, fs96, 480, 4800)));
    out(base::format("| {}, chain stepped at 96 kHz: 20 Hz / 1 kHz / 20 kHz | {} dB | ± {} dB |",
                     sw ? "defaults" : "EQ out", cells, sw ? 0.3 : 0.2));
  }

  // corrector flatness from the modal model
  for (const std::uint8_t sw : {std::uint8_t{1}, std::uint8_t{0}}) {
    std::string cells;
    for (const double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
      Setting s;
      s.eq_switch = sw;
      const auto fit = fit_or_die(fs, s);
      double lo = 1e9, hi = -1e9;
      // 20 kHz lies below half of even the lowest rate, 44100, so all four rates share the same
      // grid.
      for (const double f : log_freqs(20.0, 20000.0, 400)) {
        const double g = corrector_db(fit.modal, f, fs);
        lo = std::min(lo, g);
        hi = std::max(hi, g);
      }
      cells += base::format("{}{} kHz: {}", cells.empty() ? "" : "; ", fs / 1000, range(lo, hi));
    }
    out(base::format("| corrector {}, modal model, 20 Hz – 20 kHz | {} dB | ± {} dB at 96 kHz |",
                     sw ? "at defaults" : "bypassed", cells, sw ? 0.3 : 0.2));
  }

  // fits
  double worst_fit = 0.0;
  std::size_t n_lo = 1000, n_hi = 0, kept_lo = 1000, kept_hi = 0;
  for (const double fs : kInternalRates) {
    for (const std::uint8_t sw : {std::uint8_t{0}, std::uint8_t{1}}) {
      for (int kind = 0; kind < 4; ++kind) {
        Setting s;
        s.eq_switch = sw;
        // Kinds 0, 1 and 2 set every fader to 0, 0.5 or 1. Kind 3 alternates: even bands at 0, odd
        // bands at 1.
        for (std::size_t k = 0; k < kBandCount; ++k)
          s.faders[k] = kind == 3 ? double(k % 2 == 1) : 0.5 * kind;
        const auto fit = fit_or_die(fs, s);
        worst_fit = std::max(worst_fit, fit.check.relative_error());
        n_lo = std::min(n_lo, fit.system.n);
        n_hi = std::max(n_hi, fit.system.n);
        // A complex mode stands for a conjugate pair and counts as two states: 3 real and 4
        // complex modes make 11.
        const std::size_t kept = fit.modal.real_modes.size() + 2 * fit.modal.complex_modes.size();
        kept_lo = std::min(kept_lo, kept);
        kept_hi = std::max(kept_hi, kept);
      }
    }
  }
  out(base::format("| corrector fit, 8 rates × faders {{0, 0.5, 1, alternating}} × switch {{0, 1}} | n = {} … {} "
                   "states ({} … {} kept by modal_build 1e-9), impulse error ≤ {:.2e} of the response | one n; ≤ 1e-3 |",
                   n_lo, n_hi, kept_lo, kept_hi, worst_fit));

  // bands at their ends, every rate
  double boost_lo = 1e9, boost_hi = -1e9, cut_lo = 1e9, cut_hi = -1e9, worst_peak = 0.0;
  for (const double fs : kInternalRates) {
    for (std::size_t k = 0; k < kBandCount; ++k) {
      for (const double x : {0.0, 1.0}) {
        const auto fit = fit_or_die(fs, one_band(k, x));
        const double g = corrector_db(fit.modal, kBandCentres[k], fs);
        // The references send the gain to the boost or the cut extremes. Cut gains are negative,
        // so cut_lo holds the deepest cut.
        double& lo = x > 0.5 ? boost_lo : cut_lo;
        double& hi = x > 0.5 ? boost_hi : cut_hi;
        lo = std::min(lo, g);
        hi = std::max(hi, g);
        const double peak = extremum(fit.modal, kBandCentres[k], fs, x > 0.5);
        // Relative distance from the centre: a peak at 1030 Hz for a centre of 1000 Hz gives 0.03,
        // printed as 3 %.
        worst_peak = std::max(worst_peak, std::abs(peak / kBandCentres[k] - 1.0));
      }
    }
  }
  out(base::format("| bands at fader ends, 8 rates, gain at centre | {} / {} dB | ±15 ± 1 dB |",
                   range(boost_lo, boost_hi, "{:+.2}"), range(cut_lo, cut_hi, "{:+.2}")));
  out(base::format("| bands at fader ends, 8 rates, peak or dip | within {:.2} % of the centre | ± 3 % |",
                   worst_peak * 100));

  // the fader law at 96 kHz
  std::vector<std::vector<double>> table(kBandCount);
  double min_step = 1e9;
  for (std::size_t k = 0; k < kBandCount; ++k) {
    for (int i = 0; i <= 10; ++i) {
      const auto fit = fit_or_die(fs96, one_band(k, i / 10.0));
      table[k].push_back(corrector_db(fit.modal, kBandCentres[k], fs96));
      // The difference keeps its sign, so a band whose gain falls anywhere along the fader shows
      // up as a negative smallest step. The first position has no predecessor.
      if (i > 0) min_step = std::min(min_step, table[k][i] - table[k][i - 1]);
    }
  }
  out(base::format("| band gain vs fader (11 steps, every band, 96 kHz) | rising, smallest step {:.3} dB | monotonic |",
                   min_step));

  // level taper
  double worst_level = 0.0;
  for (std::size_t i = 0; i < m12_test::kLevelTaperDb.size(); ++i) {
    Setting s;
    // The taper points run downwards from full level: i = 0 is 1.0, i = 10 is 0.5 and i = 20 is 0.
    s.level = 1.0 - static_cast<double>(i) / 20.0;
    ChannelChain c = chain_or_die(fs96, s);
    const double err = gain_db(chain_gain(c, 1000.0, fs96, 1920, 960)) - m12_test::kLevelTaperDb[i];
    // Compares magnitudes but stores the signed error: after +0.2, an error of -0.3 replaces it
    // and is printed as negative.
    if (std::abs(err) > std::abs(worst_level)) worst_level = err;
  }
  out(base::format("| level taper, 21 points, chain stepped at 1 kHz, 96 kHz | worst {:+.3} dB | ± 0.5 dB |",
                   worst_level));

  // The blank line ends the first Markdown table, so the next header starts a new one.
  out("");
  out("| band | 0 | 0.1 | 0.2 | 0.3 | 0.4 | 0.5 | 0.6 | 0.7 | 0.8 | 0.9 | 1 |");
  out("|---|---|---|---|---|---|---|---|---|---|---|---|");
  for (std::size_t k = 0; k < kBandCount; ++k) {
    std::string row = base::format("| {} Hz |", kBandCentres[k]);
    // Reuses the gains of the fader sweep at 96 kHz; their eleven positions match the header's
    // columns from 0 to 1.
    for (const double g : table[k]) row += base::format(" {:+.2} |", g);
    out(row);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument the mode is empty, matches neither command and falls through to the usage
  // text.
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "curves") {
    std::vector<double> rates;
    for (int i = 2; i < argc; ++i) rates.push_back(std::strtod(argv[i], nullptr));
    if (rates.empty()) rates = {96000.0, 48000.0};
    return curves(rates);
  }
  if (mode == "figures") return figures();
  std::fputs("usage: zel-m12-response curves [FS]... | figures\n", stderr);
  return 2;
}
