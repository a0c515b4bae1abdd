// The channel circuit on the block engine at the internal rates: the three
// sections from their DC points, a sine through input section, corrector and
// output section, the corrector's linearised and modal models, and the band,
// flatness and level targets measured on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "m12_model.hpp"

namespace {

using namespace solver;
using m12_test::ChannelChain;
using m12_test::cplx;
using m12_test::Faders;
using m12_test::gain_db;
using m12_test::kInternalRates;
using m12_test::Setting;

constexpr double kDegrees = 180.0 / std::numbers::pi;

Setting with_faders(double x, std::uint8_t sw = 1) {
  Setting s;
  s.faders.fill(x);
  s.eq_switch = sw;
  return s;
}

Setting one_band(std::size_t band, double x) {
  Setting s;
  s.faders[band] = x;
  return s;
}

// 1 kHz over ten whole periods at any of the internal rates.
cplx chain_gain_1k(double fs, const Setting& s) {
  auto chain = ChannelChain::build(fs, s);
  EXPECT_TRUE(chain) << chain.error();
  if (!chain) return {};
  const auto window = static_cast<std::size_t>(fs / 100.0);
  return m12_test::sine_gain([&](double u) { return chain->step(u); }, 1000.0, fs, 2 * window, window);
}

// --- the sections on the engine -----------------------------------------------------

TEST(M12Engine, SectionsStandStillAtTheirDcPointsAtEveryRate) {
  for (const double fs : kInternalRates) {
    for (const bool full : {false, true}) {
      if (full && fs != 44100.0 && fs != 192000.0) continue;  // a DC point: one rate is as good as another
      Setting s;
      s.full_bjts = full;
      auto chain = ChannelChain::build(fs, s);
      ASSERT_TRUE(chain) << fs << ": " << chain.error();
      // Op-amp input offsets put the ends a few millivolts off zero.
      EXPECT_LT(std::abs(chain->en_dc), 0.01) << fs;
      EXPECT_LT(std::abs(chain->sw_dc), 0.05) << fs;
      EXPECT_LT(std::abs(chain->out_offset), 0.05) << fs;
      EXPECT_LT(std::abs(chain->output.x[chain->out_p]), 0.05) << fs;
      // At rest the section ends stay at their DC values (to the DC solve's
      // tolerance: an op-amp's internal node moves by some 30 uV, its output
      // by less than a microvolt).
      double worst = 0.0;
      for (int i = 0; i < 64; ++i) worst = std::max(worst, std::abs(chain->step(0.0)));
      EXPECT_LT(worst, 1e-6) << fs;
      EXPECT_NEAR(chain->input.x[chain->en], chain->en_dc, 1e-6) << fs;
      EXPECT_NEAR(chain->corrector.x[chain->sw], chain->sw_dc, 1e-6) << fs;
      for (const BlockEngine* e : {&chain->input, &chain->corrector, &chain->output})
        EXPECT_TRUE(rt_blocks_all_finite(*e)) << fs;
    }
  }
}

TEST(M12Engine, OnlyTheCorrectorIsLinear) {
  for (const ChannelSection s : {ChannelSection::Input, ChannelSection::Corrector, ChannelSection::Output}) {
    auto e = m12_test::build_section(s, 48000.0, {});
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(rt_blocks_is_linear(*e), s == ChannelSection::Corrector);
  }
}

// Defaults (bands flat, EQ in, default level): unity and non-inverting at
// 1 kHz, with the input followers frozen and with their full model.
TEST(M12Engine, ChainIsUnityAtDefaults) {
  for (const bool full : {false, true}) {
    Setting s;
    s.full_bjts = full;
    auto input = m12_test::build_section(ChannelSection::Input, 96000.0, s);
    ASSERT_TRUE(input) << input.error();
    std::size_t frozen = 0, live = 0;
    for (const SolverBlock& b : input->blocks)
      for (const Element& e : b.system.elements)
        if (const auto* q = e.get_if<el::Bjt>()) ++(q->lin ? frozen : live);
    EXPECT_EQ(frozen, full ? 0u : m12_input_bjts().size());
    EXPECT_EQ(live, full ? m12_input_bjts().size() : 0u);
    const cplx g = chain_gain_1k(96000.0, s);
    EXPECT_NEAR(gain_db(g), 0.0, 0.1) << "full transistors " << full;
    EXPECT_NEAR(std::arg(g) * kDegrees, 0.0, 2.0) << "full transistors " << full;
  }
}

TEST(M12Engine, ChainIsFlatAtDefaultsAndBypassed) {
  constexpr double fs = 96000.0;
  for (const std::uint8_t sw : {std::uint8_t{1}, std::uint8_t{0}}) {
    auto chain = ChannelChain::build(fs, with_faders(0.5, sw));
    ASSERT_TRUE(chain) << chain.error();
    // Three tones at once; 50 ms holds whole periods of each, so each one's
    // correlation sees none of the others.
    const double tones[] = {20.0, 1000.0, 20000.0};
    constexpr std::size_t settle = 480, window = 4800;
    double s_sum[3] = {}, c_sum[3] = {};
    for (std::size_t i = 0; i < settle + window; ++i) {
      double u = 0.0;
      for (const double f : tones) u += 0.3 * std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / fs);
      const double y = chain->step(u);
      if (i < settle) continue;
      for (std::size_t t = 0; t < 3; ++t) {
        const double ph = 2 * std::numbers::pi * tones[t] * static_cast<double>(i) / fs;
        s_sum[t] += y * std::sin(ph);
        c_sum[t] += y * std::cos(ph);
      }
    }
    for (std::size_t t = 0; t < 3; ++t) {
      const cplx g = cplx(s_sum[t], c_sum[t]) * (2.0 / (0.3 * window));
      EXPECT_NEAR(gain_db(g), 0.0, sw ? 0.3 : 0.2) << tones[t] << " Hz, switch " << int(sw);
    }
  }
}

// The circuit's gain follows the level taper at its 21 points: the chain at
// one level, and the output section alone at every level.
TEST(M12Engine, LevelFollowsTheTaper) {
  constexpr double fs = 96000.0;
  const std::size_t window = 960;  // ten periods of 1 kHz
  auto chain = ChannelChain::build(fs, {});
  ASSERT_TRUE(chain) << chain.error();
  const cplx front = m12_test::sine_gain(
      [&](double u) {
        rt_blocks_step_ab(chain->input, 0.5 * u, -0.5 * u);
        rt_blocks_step_ab(chain->corrector, chain->input.x[chain->en] - chain->en_dc, 0.0);
        return chain->corrector.x[chain->sw] - chain->sw_dc;
      },
      1000.0, fs, 2 * window, window);
  for (std::size_t i = 0; i < m12_test::kLevelTaperDb.size(); ++i) {
    Setting s;
    s.level = 1.0 - static_cast<double>(i) / 20.0;
    auto out = m12_test::build_section(ChannelSection::Output, fs, s);
    ASSERT_TRUE(out) << out.error();
    const std::uint64_t p = chain->out_p, m = chain->out_m;
    const double offset = out->x[p] - out->x[m];
    const cplx back = m12_test::sine_gain(
        [&](double u) {
          rt_blocks_step_ab(*out, u, 0.0);
          return out->x[p] - out->x[m] - offset;
        },
        1000.0, fs, window / 2, window);
    EXPECT_NEAR(gain_db(front * back), m12_test::kLevelTaperDb[i], 0.5) << "level " << s.level;
  }
}

// --- the corrector's models ---------------------------------------------------------

m12_test::CorrectorFitter fitter_at(double fs) {
  auto f = m12_test::CorrectorFitter::make(fs);
  EXPECT_TRUE(f) << fs << ": " << f.error();
  return std::move(f.value());
}

Setting alternating(std::uint8_t sw) {
  Setting s;
  for (std::size_t k = 0; k < kBandCount; ++k) s.faders[k] = (k % 2 == 0) ? 0.0 : 1.0;
  s.eq_switch = sw;
  return s;
}

TEST(M12Corrector, LinearisesAndFitsAtEveryRateAndSetting) {
  const std::size_t states = kBandCapacitorCount + m12_unlimited_opamps().size();
  for (const double fs : kInternalRates) {
    auto fitter = fitter_at(fs);
    for (const std::uint8_t sw : {std::uint8_t{0}, std::uint8_t{1}}) {
      for (const Setting& s : {with_faders(0.0, sw), with_faders(0.5, sw), with_faders(1.0, sw), alternating(sw)}) {
        const auto fit = fitter.fit(s);
        ASSERT_TRUE(fit) << fs << ": " << fit.error();
        EXPECT_EQ(fit->system.n, states) << fs;
        EXPECT_EQ(fit->modal.n, states) << fs;
        EXPECT_LE(fit->check.relative_error(), 1e-3) << fs << " switch " << int(sw) << " fader " << s.faders[0];
        EXPECT_GT(fit->check.largest_reference, 0.05) << fs;
        for (const ModalEigenvalue& ev : fit->modal.eigenvalues) EXPECT_LT(std::hypot(ev.re, ev.im), 1.0) << fs;
      }
    }
  }
}

// An engine updated in place gives the model of a fresh build.
TEST(M12Corrector, UpdatedEngineFitsLikeAFreshOne) {
  for (const double fs : {44100.0, 192000.0}) {
    auto fitter = fitter_at(fs);
    for (const Setting& s : {alternating(1), with_faders(1.0, 1), alternating(0)}) {
      const auto updated = fitter.fit(s);
      const auto fresh = m12_test::fit_corrector(fs, s);
      ASSERT_TRUE(updated && fresh);
      const ImpulseCheck c = modal_impulse_check(fresh->modal, updated->system, 256);
      EXPECT_LE(c.relative_error(), 1e-6) << fs;
    }
  }
}

// The modal model, run as the channel runs it, follows the corrector's own
// engine sample by sample, well beyond the impulse check's 256 samples.
TEST(M12Corrector, ModalModelFollowsTheEngine) {
  constexpr double fs = 48000.0;
  const Setting s = alternating(1);
  auto fit = m12_test::fit_corrector(fs, s);
  ASSERT_TRUE(fit) << fit.error();
  auto engine = m12_test::build_section(ChannelSection::Corrector, fs, s);
  ASSERT_TRUE(engine) << engine.error();
  const std::uint64_t sw = m12_test::node_or_zero(*engine, m12_corrector_net());
  const double dc = engine->x[sw];
  double worst = 0.0, largest = 0.0;
  for (int i = 0; i < 4000; ++i) {
    const double t = i / fs;
    const double u = std::sin(2 * std::numbers::pi * 63.0 * t) + 0.5 * std::sin(2 * std::numbers::pi * 4000.0 * t);
    rt_blocks_step_ab(*engine, u, 0.0);
    const double y = modal_step(fit->modal, u);
    const double ye = engine->x[sw] - dc;
    largest = std::max(largest, std::abs(ye));
    worst = std::max(worst, std::abs(ye - y));
  }
  EXPECT_GT(largest, 1.0);
  EXPECT_LT(worst, 1e-6 * largest);
}

// --- band targets from the modal model ------------------------------------------------

double corrector_db(const ModalModel& m, double f, double fs) { return gain_db(m12_test::modal_response(m, f, fs)); }

// Frequency of the largest |gain in dB| within +/- 10 % of `centre`
// (golden-section search in log frequency).
double extremum(const ModalModel& m, double centre, double fs, bool boost) {
  const auto score = [&](double lf) {
    const double g = corrector_db(m, std::exp(lf), fs);
    return boost ? g : -g;
  };
  const double phi = (std::sqrt(5.0) - 1) / 2;
  double a = std::log(centre / 1.1), b = std::log(centre * 1.1);
  for (int it = 0; it < 40; ++it) {
    const double c = b - phi * (b - a), d = a + phi * (b - a);
    if (score(c) > score(d)) {
      b = d;
    } else {
      a = c;
    }
  }
  return std::exp((a + b) / 2);
}

// Switched out, the corrector passes its input whatever the faders say.
TEST(M12Corrector, BypassIgnoresTheFaders) {
  for (const double fs : {44100.0, 96000.0}) {
    auto fitter = fitter_at(fs);
    for (const Setting& s : {with_faders(0.0, 0), with_faders(1.0, 0), alternating(0)}) {
      const auto fit = fitter.fit(s, 0);
      ASSERT_TRUE(fit) << fit.error();
      for (double f = 20.0; f <= 20000.0 * 1.0001; f *= std::pow(1000.0, 1.0 / 100.0))
        EXPECT_NEAR(corrector_db(fit->modal, f, fs), 0.0, 0.2) << f << " Hz at " << fs << ", fader " << s.faders[1];
    }
  }
}

TEST(M12Corrector, BandsAtTheirFaderEndsAtEveryRate) {
  for (const double fs : kInternalRates) {
    auto fitter = fitter_at(fs);
    for (std::size_t k = 0; k < kBandCount; ++k) {
      for (const double x : {0.0, 1.0}) {
        const auto fit = fitter.fit(one_band(k, x), 0);
        ASSERT_TRUE(fit) << fit.error();
        const double centre = kBandCentres[k];
        const double target = x > 0.5 ? 15.0 : -15.0;
        EXPECT_NEAR(corrector_db(fit->modal, centre, fs), target, 1.0) << "band " << k << " at " << fs;
        EXPECT_NEAR(extremum(fit->modal, centre, fs, x > 0.5) / centre, 1.0, 0.03) << "band " << k << " at " << fs;
      }
    }
  }
}

TEST(M12Corrector, BandGainRisesWithTheFader) {
  constexpr double fs = 96000.0;
  auto fitter = fitter_at(fs);
  for (std::size_t k = 0; k < kBandCount; ++k) {
    double last = -100.0;
    for (int i = 0; i <= 10; ++i) {
      const auto fit = fitter.fit(one_band(k, i / 10.0), 0);
      ASSERT_TRUE(fit) << fit.error();
      const double g = corrector_db(fit->modal, kBandCentres[k], fs);
      EXPECT_GT(g, last) << "band " << k << " fader " << i / 10.0;
      last = g;
    }
  }
}

// Flat at defaults within 0.3 dB (bypassed: 0.2 dB) from 20 Hz to 20 kHz at
// 64 kHz and above; at 44.1 and 48 kHz the 16 kHz band at mid travel droops
// near the Nyquist frequency (-0.49 and -0.21 dB at 19.7 kHz), so there the
// check ends at 16 kHz.
TEST(M12Corrector, FlatAtDefaultsAndBypassedAtEveryRate) {
  for (const double fs : kInternalRates) {
    auto fitter = fitter_at(fs);
    for (const std::uint8_t sw : {std::uint8_t{1}, std::uint8_t{0}}) {
      const auto fit = fitter.fit(with_faders(0.5, sw), 0);
      ASSERT_TRUE(fit) << fit.error();
      const double top = (sw == 0 || fs >= 64000.0) ? 20000.0 : 16000.0;
      for (double f = 20.0; f <= top * 1.0001; f *= std::pow(top / 20.0, 1.0 / 200.0))
        EXPECT_NEAR(corrector_db(fit->modal, f, fs), 0.0, sw ? 0.3 : 0.2) << f << " Hz at " << fs;
    }
  }
}

}  // namespace
