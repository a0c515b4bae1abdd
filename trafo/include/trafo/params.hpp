#pragma once
// Component values of a two-winding output transformer, read from a small
// "key = value" text ("params.txt"); two sets are built in.
#include <array>
#include <map>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace trafo {

// Permeability of free space, H/m.
inline constexpr double kMu0 = 1.2566370614359173e-6;

// All values referred to the primary side, SI units.
struct TrafoParams {
  double n1 = 0;     // primary turns
  double ratio = 0;  // turns ratio (carried, not used by the core model)
  double ae = 0;     // core cross-section, m^2
  double le = 0;     // magnetic path length, m
  double lg = 0;     // air gap, m
  double rp = 0;     // primary winding resistance, ohm
  double rsec = 0;   // secondary resistance, ohm
  double rl = 0;     // load resistance, ohm
  double llk = 0;    // leakage inductance, H
  double cs = 0;     // winding capacitance across the load, F
  double rc = 0;     // core-loss resistance across the primary, ohm
  double rs = 0;     // (carried, not used by the core model), ohm
  double ms = 0;     // saturation magnetisation, A/m
  double a = 0;      // anhysteretic shape, A/m
  double k = 0;      // pinning, A/m
  double c = 0;      // reversibility
};

// The keys in the order of TrafoParams' fields.
inline constexpr std::array<std::string_view, 16> kTrafoParamKeys = {
    "n1", "ratio", "ae", "le", "lg", "rp", "rsec", "rl", "llk", "cs", "rc", "rs", "ms", "a", "k", "c"};

// The known keys of one text with their last value.
using TrafoParamMap = std::map<std::string, double, std::less<>>;

// Lines "key = value"; "#" starts a comment; lines without "=", with an
// unknown key or a value that is not a finite decimal number are skipped;
// a later key replaces an earlier one.
TrafoParamMap parse_trafo_param_map(std::string_view text);

// The value of one key; fails with "params.txt: chýba `key`" when missing.
base::Result<double> trafo_param(const TrafoParamMap& map, std::string_view key);

// All sixteen values; fails on the first missing key (in field order).
base::Result<TrafoParams> parse_trafo_params(std::string_view text);

// The built-in texts: set B when `set_b`, else set A.
std::string_view trafo_builtin_text(bool set_b) noexcept;
// The built-in sets, parsed once and shared.
const TrafoParams& trafo_builtin_params(bool set_b);

}  // namespace trafo
