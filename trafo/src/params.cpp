/*
 * Turns "key = value" text into a full parameter set in two stages. The first scans the lines into
 * a map, dropping what it can't read; the second copies the map into the struct and fails on the
 * first absent key. A malformed value therefore shows up as a missing key unless another line
 * supplies a good one. The built-in sets go through the same parser.
 */
#include "trafo/params.hpp"

#include <cassert>
#include <charconv>
#include <cmath>

#include "base/format.hpp"
#include "base/utf8.hpp"

namespace trafo {
namespace {

// Seven significant digits with an exponent, one "key = value" line each.
constexpr std::string_view kSetA =
    "n1 = 6.980798e+03\n"
    "ratio = 1.240000e+01\n"
    "ae = 3.240000e-05\n"
    "le = 8.860000e-02\n"
    "lg = 1.051695e-05\n"
    "rp = 1.220000e+03\n"
    "rsec = 2.075760e+03\n"
    "rl = 5.664842e+05\n"
    "llk = 3.350986e-01\n"
    "cs = 1.021072e-12\n"
    "rc = 1.283081e+07\n"
    "rs = 2.000000e+02\n"
    "ms = 5.781703e+05\n"
    "a = 7.820252e-01\n"
    "k = 6.249882e-01\n"
    "c = 1.154868e-01\n";

constexpr std::string_view kSetB =
    "n1 = 3.131711e+03\n"
    "ratio = 9.026709e-01\n"
    "ae = 3.240000e-05\n"
    "le = 8.860000e-02\n"
    "lg = 9.900000e-06\n"
    "rp = 2.455348e+02\n"
    "rsec = 3.793627e+02\n"
    "rl = 1.466667e+04\n"
    "llk = 6.744129e-02\n"
    "cs = 1.926818e-10\n"
    "rc = 2.582303e+06\n"
    "rs = 2.000000e+02\n"
    "ms = 1.174443e+06\n"
    "a = 9.011723e-01\n"
    "k = 3.497333e+00\n"
    "c = 6.314058e-02\n";

bool is_known_key(std::string_view key) noexcept {
  for (std::string_view k : kTrafoParamKeys)
    if (k == key) return true;
  return false;
}

// A whole decimal number (optional sign), finite.
bool parse_number(std::string_view text, double& out) noexcept {
  // from_chars takes a minus sign but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars accepts "nan" and "inf" and stops quietly before trailing text, as at the x of
  // "4x"; these are refused here with out left untouched.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace

TrafoParamMap parse_trafo_param_map(std::string_view text) {
  TrafoParamMap map;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // Without a final line feed lf is npos, and npos + 1 would wrap to 0 and repeat the same text
    // forever.
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = line.substr(0, line.find('#'));
    line = base::trim_white_space(line);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = base::trim_white_space(line.substr(0, eq));
    double value = 0;
    // Skipping before the insert keeps an earlier good value: "k = 3" then "k = soft" leaves 3.
    if (!is_known_key(key) || !parse_number(base::trim_white_space(line.substr(eq + 1)), value)) continue;
    map.insert_or_assign(std::string(key), value);
  }
  return map;
}

base::Result<double> trafo_param(const TrafoParamMap& map, std::string_view key) {
  const auto it = map.find(key);
  if (it == map.end()) return base::fail(base::format("params.txt: chýba `{}`", key));
  return it->second;
}

base::Result<TrafoParams> parse_trafo_params(std::string_view text) {
  const TrafoParamMap map = parse_trafo_param_map(text);
  TrafoParams p;
  // Must stay in the order of kTrafoParamKeys: the assertion below compares only the counts, so
  // swapped entries would compile and fill the wrong fields.
  double* const fields[] = {&p.n1, &p.ratio, &p.ae, &p.le, &p.lg, &p.rp, &p.rsec, &p.rl,
                            &p.llk, &p.cs, &p.rc, &p.rs, &p.ms, &p.a, &p.k, &p.c};
  static_assert(std::size(fields) == kTrafoParamKeys.size());
  for (std::size_t i = 0; i < kTrafoParamKeys.size(); ++i) {
    auto v = trafo_param(map, kTrafoParamKeys[i]);
    if (!v) return v.failure();
    *fields[i] = *v;
  }
  return p;
}

std::string_view trafo_builtin_text(bool set_b) noexcept { return set_b ? kSetB : kSetA; }

const TrafoParams& trafo_builtin_params(bool set_b) {
  // Parsed once, on the first call. Both texts must hold every key, since the results are
  // dereferenced without a test.
  static const TrafoParams sets[2] = {*parse_trafo_params(kSetA), *parse_trafo_params(kSetB)};
  return sets[set_b ? 1 : 0];
}

}  // namespace trafo
