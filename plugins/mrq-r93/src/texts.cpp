/*
 * Turns band gains, level positions and oversampling choices into display text, and typed text
 * back into values. The parsers return nullopt for text they can't read, while a number beyond the
 * range of a gain or level ends at the nearest limit. The level is stored as a position, so its
 * text goes through a dB taper: formatting interpolates the table and parsing inverts that by
 * bisection.
 */
#include "mrq/texts.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "base/format.hpp"
#include "base/utf8.hpp"

namespace mrq {
namespace {

// dB of the level control at the positions 1, 0.95, ..., 0.05, 0.
constexpr std::array<float, 21> kLevelTaper = {
    13.89f, 11.68f, 9.78f,  8.09f,  6.55f,  5.11f,   3.76f,   2.46f,   1.20f,   -0.03f,  -1.26f,
    -2.48f, -3.71f, -4.97f, -6.26f, -7.61f, -9.05f, -10.58f, -12.27f, -14.16f, -16.35f,
};
constexpr float kLevelOffsetDb = 1.5723195f;
constexpr int kLevelBisections = 30;
constexpr float kBandGainLimitDb = 15.0f;

std::string_view trim(std::string_view text) {
  return base::is_valid_utf8(text) ? base::trim_white_space(text) : text;
}

// A decimal number with an optional sign ("+3.5", "-6", ".5", "2e1"); the
// whole text must be used. Texts that read as infinite or NaN are refused.
std::optional<double> parse_decimal(std::string_view text) {
  // from_chars takes no leading plus, so it is removed here. The second check refuses "+-3", which
  // would otherwise read as -3.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  double v = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Explicit sign, one decimal; magnitudes below 0.05 are 0.
std::string signed_one_decimal(float value) {
  // Without this, -0.04 would print as "-0.0"; as zero it prints "+0.0".
  const double v = std::fabs(value) < 0.05f ? 0.0 : value;
  const std::string digits = base::fmt_fixed(v, 1);
  return v < 0.0 ? digits : "+" + digits;
}

}  // namespace

std::string format_band_gain(float db) { return signed_one_decimal(db); }

std::optional<float> parse_band_gain(std::string_view text) {
  text = trim(text);
  while (text.ends_with("dB")) text.remove_suffix(2);
  // Trimmed again because "+3.5 dB" leaves a space once the unit is gone.
  const auto v = parse_decimal(trim(text));
  if (!v) return std::nullopt;
  return static_cast<float>(std::clamp(*v, -double{kBandGainLimitDb}, double{kBandGainLimitDb}));
}

float level_taper_db(float position) {
  const float p = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 1.0f);
  const float x = (1.0f - p) * 20.0f;
  // Capped at 19 so that entry i + 1 exists at position 0: x is 20 there, t becomes 1 and the
  // result is the last entry.
  const int i = std::min(static_cast<int>(std::floor(x)), 19);
  const float t = x - static_cast<float>(i);
  return t * (kLevelTaper[i + 1] - kLevelTaper[i]) + kLevelTaper[i] + kLevelOffsetDb;
}

std::string format_level(float position) { return signed_one_decimal(level_taper_db(position)) + " dB"; }

std::optional<float> parse_level(std::string_view text) {
  text = trim(text);
  // The number ends at the first other character, so "-6 dB" reads as -6. An exponent is cut off
  // too: "2e1" reads as 2.
  const auto end = std::find_if_not(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
  const auto target = parse_decimal(text.substr(0, static_cast<std::size_t>(end - text.begin())));
  if (!target) return std::nullopt;
  const auto db = static_cast<float>(*target);
  // The taper rises with the position: bisect for the position of the target.
  float lo = 0.0f;
  float hi = 1.0f;
  // A target above about 15.46 dB keeps raising lo and ends near 1; one below about -14.78 dB ends
  // near 0.
  for (int k = 0; k < kLevelBisections; ++k) {
    const float mid = (lo + hi) / 2.0f;
    if (db > level_taper_db(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) / 2.0f;
}

std::string format_oversampling(std::int32_t value) {
  if (value <= 0) return "OFF";
  return value == 1 ? "2×" : "4×";
}

std::optional<std::int32_t> parse_oversampling(std::string_view text) {
  text = trim(text);
  // Setting bit 0x20 folds ASCII capitals, so "Off" and "OFF" both match.
  if (text.size() == 3 && (text[0] | 0x20) == 'o' && (text[1] | 0x20) == 'f' && (text[2] | 0x20) == 'f') return 0;
  for (;;) {
    if (text.ends_with("x")) {
      text.remove_suffix(1);
    } else if (text.ends_with("×")) {
      text.remove_suffix(std::string_view("×").size());
    } else {
      break;
    }
  }
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars treats this type as a number and reports 256 as out of range, so large factors are
  // refused rather than wrapped.
  std::uint8_t factor = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), factor);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  // Typed text is a factor, the stored value a choice: "4x" gives 2, and "1" means off.
  switch (factor) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return std::nullopt;
  }
}

}  // namespace mrq
