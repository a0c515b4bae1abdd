#pragma once
// Texts of the band gains, the levels and the oversampling choice, in both
// directions. Pure functions, callable from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mrq {

// "+3.5", "-12.0", "+0.0" (magnitudes below 0.05 show as 0); the parameter's
// unit " dB" is added by the framework.
std::string format_band_gain(float db);
// Blanks and trailing "dB" (case-sensitive, repeatedly) removed; clamped to
// -15..+15.
std::optional<float> parse_band_gain(std::string_view text);

// The level control's taper: position 0..1 (clamped) to dB, piecewise linear
// through 21 measured points plus the offset that puts 0 dB at 0.4872.
float level_taper_db(float position);
// "+0.0 dB" at 0.4872, "+15.5 dB" at 1, "-14.8 dB" at 0.
std::string format_level(float position);
// The leading run of digits, signs and points as dB, inverted through the taper.
std::optional<float> parse_level(std::string_view text);

// 0 and below "OFF", 1 "2×", 2 and above "4×".
std::string format_oversampling(std::int32_t value);
// "off" in any case gives 0; factors 1, 2, 4 (trailing "x" or "×" allowed) give 0, 1, 2.
std::optional<std::int32_t> parse_oversampling(std::string_view text);

}  // namespace mrq
