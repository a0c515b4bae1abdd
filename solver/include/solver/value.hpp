#pragma once
// Component values in letter-as-decimal-point notation: 4k7, 2R2, 100n.
#include <optional>
#include <span>
#include <string_view>

namespace solver {

struct MultiplierLetter {
  char32_t letter;
  double multiplier;
};

using MultiplierTable = std::span<const MultiplierLetter>;

inline constexpr MultiplierLetter RESISTANCE_LETTERS[] = {
    {U'R', 1.0}, {U'k', 1e3}, {U'K', 1e3}, {U'M', 1e6}};
inline constexpr MultiplierLetter CAPACITANCE_LETTERS[] = {
    {U'u', 1e-6}, {U'n', 1e-9}, {U'p', 1e-12}, {U'm', 1e-3}};
inline constexpr MultiplierLetter INDUCTANCE_LETTERS[] = {{U'm', 1e-3}, {U'u', 1e-6}, {U'n', 1e-9}};

// The text as passed (untrimmed); nothing when it is not a value.
std::optional<double> parse_value(std::string_view text, MultiplierTable table);

// A plain decimal number: sign, digits with optional point, optional
// exponent, or inf/infinity/nan in any case. Locale-independent.
std::optional<double> parse_plain_number(std::string_view text);

std::optional<double> parse_small_value(std::string_view text);
std::optional<double> parse_inductance_value(std::string_view text);
// Cuts a note after the first '/' (10k/1%) before reading.
std::optional<double> parse_resistance_value(std::string_view text);

}  // namespace solver
